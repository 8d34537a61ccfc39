// The calendar of TDateTime, Unix time, the texts of dates and times and the translation of the C
// library's locale patterns.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "platform/rtl/date_time.h"

namespace brn {
namespace {

// Dates go through encoding and decoding in both directions, first as known days, then over the
// whole calendar, then with times, Unix seconds and the system clock. The second half turns values
// into text and back using hand-made settings, so most expected texts do not depend on the
// machine's locale. Locale patterns are translated first and then used for formatting, which tests
// both steps together. One test replaces the settings shared by calls that pass none, and must
// reset them before it ends.
TEST(DateTime, DaysOfKnownDates) {
  struct Case {
    int y, m, d;
    // Serials count whole days from 30 December 1899, which is 0, and earlier days are negative. 1
    // March 1900 is 61 because 1900 has no 29 February: 2 for 1 January, plus 31 and 28 days.
    double serial;
    // Days of the week run from 1 for Sunday to 7 for Saturday, so Wednesday 16 December 2026 is
    // 4.
    int dayOfWeek;
  } cases[] = {
      {1899, 12, 30, 0, 7},  {1900, 1, 1, 2, 2},        {1900, 3, 1, 61, 5},    {1970, 1, 1, 25569, 5},
      {2000, 2, 29, 36585, 3}, {2026, 12, 16, 46372, 4}, {1752, 9, 14, -53797, 5}, {1600, 2, 29, -109512, 3},
      {1, 1, 1, kMinDateDay, 2}, {9999, 12, 31, kMaxDateDay, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek);
  }
}

// Every day of the range decodes to the day after the one before it, and encodes back.
TEST(DateTime, EveryDayRoundTripsAndFollowsTheDayBefore) {
  int py = 1, pm = 1, pd = 1;
  DecodeDate(kMinDateDay, py, pm, pd);
  for (std::int32_t day = kMinDateDay + 1; day <= kMaxDateDay; ++day) {
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    // A correct step is one of three: the next day of the same month, the first of the next month
    // after that month's last day, or 1 January after 31 December.
    const bool next = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1 && pd == DaysInMonth(py, pm)) ||
                      (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
    // ASSERT stops at the first broken day. The loop covers more than 3.6 million days, and one
    // wrong leap rule would otherwise flood the log.
    ASSERT_TRUE(next) << day << ": " << y << "-" << m << "-" << d << " after " << py << "-" << pm << "-" << pd;
    ASSERT_EQ(EncodeDate(y, m, d), day);
    py = y, pm = m, pd = d;
  }
}

TEST(DateTime, InvalidDatesAndTimes) {
  const int badDates[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2026, 4, 31}, {2026, 0, 1}, {2026, 13, 1},
                             {2026, 1, 0}, {0, 1, 1},      {10000, 1, 1}, {-1, 1, 1}};
  for (const auto& b : badDates) {
    SCOPED_TRACE(std::to_string(b[0]) + "-" + std::to_string(b[1]) + "-" + std::to_string(b[2]));
    // The 7 is a marker: a failed try must leave the caller's variable as it was.
    TDateTime untouched = 7;
    EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], untouched));
    EXPECT_EQ(untouched, 7);
    EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError);
  }
  try {
    EncodeDate(2023, 2, 29);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode (2023, 2, 29)");
  }
  // Each row breaks a single field, just past its upper limit or below zero. Hour 24 and second 60
  // are refused, not carried into the next unit.
  const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& b : badTimes) {
    TDateTime untouched = 7;
    EXPECT_FALSE(TryEncodeTime(b[0], b[1], b[2], b[3], untouched));
    EXPECT_EQ(untouched, 7);
    EXPECT_THROW(EncodeTime(b[0], b[1], b[2], b[3]), EConvertError);
  }
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
}

// The fraction counts forward from the start of the day even for negative values: -1.25 is day -1,
// 29 December 1899, at a quarter of a day, 06:00. The last two cases lie 0.4 ms before midnight
// and must round up to the following day on both sides of the epoch.
TEST(DateTime, TimesOfDayAndDaysBeforeTheEpoch) {
  struct Case {
    TDateTime value;
    int y, m, d, h, n, s, z;
  } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {ComposeDateTime(EncodeDate(1800, 1, 1), EncodeTime(23, 59, 59, 999)), 1800, 1, 1, 23, 59, 59, 999},
      {EncodeDate(2026, 12, 16) + EncodeTime(20, 41, 7, 5), 2026, 12, 16, 20, 41, 7, 5},
      // Rounding to the millisecond carries into the next day, also before the epoch.
      {46372 + (86400000 - 0.4) / 86400000, 2026, 12, 17, 0, 0, 0, 0},
      {-2 - (86400000 - 0.4) / 86400000, 1899, 12, 29, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DateTimeParts p;
    ASSERT_TRUE(TryDecodeDateTime(c.value, p));
    EXPECT_EQ((std::array<int, 7>{p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec}),
              (std::array<int, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.z}));
  }
  // Plain addition would give -0.75, which reads as 30 December at 18:00. Before the epoch the
  // time has to be subtracted from the day, and ComposeDateTime does that.
  EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
}

// The last value is still on the final day by its whole part, but it is so close to midnight that
// it rounds to a day outside the calendar. The try form reports false, while the other calls
// throw.
TEST(DateTime, ValuesOutsideTheCalendarAreRefused) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300, kMaxDateDay + 1.0,
                        kMinDateDay - 1.0, kMaxDateDay + 0.9999999999};
  for (const double v : bad) {
    SCOPED_TRACE(v);
    DateTimeParts p;
    EXPECT_FALSE(TryDecodeDateTime(v, p));
    EXPECT_THROW(DayOfWeek(v), EConvertError);
    EXPECT_THROW(DateTimeToUnix(v), EConvertError);
    EXPECT_THROW(FormatDateTime("yyyy", v, TFormatSettings()), EConvertError);
  }
}

// Unix time 0 is serial 25569, so serial 0 is -25569 * 86400 = -2209161600 seconds. One day
// earlier plus 21600 seconds is 06:00 on day -1, written -1.25.
TEST(DateTime, UnixTime) {
  struct Case {
    std::int64_t unix;
    TDateTime value;
  } cases[] = {
      {0, 25569},
      {1797453667, EncodeDate(2026, 12, 16) + EncodeTime(20, 41, 7, 0)},
      {-1, 25568 + 86399.0 / 86400},
      {-2209161600, 0},
      {-2209161600 - 86400 + 21600, -1.25},
      {-62135596800, kMinDateDay},
      {253402300799, kMaxDateDay + 86399.0 / 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix);
    EXPECT_DOUBLE_EQ(UnixToDateTime(c.unix), c.value);
    EXPECT_EQ(DateTimeToUnix(c.value), c.unix);
  }
  // The stride is not a whole number of days, so the samples fall on changing times of day. Near
  // the end of the range a double still resolves about 40 microseconds, enough to get the exact
  // second back by rounding.
  for (std::int64_t s = -62135596800; s < 253402300799; s += 999999937) EXPECT_EQ(DateTimeToUnix(UnixToDateTime(s)), s) << s;
}

TEST(DateTime, ClockReadingsAgree) {
  const TDateTime before = Now();
  const TDateTime today = Date(), time = Time();
  const TDateTime after = Now();
  EXPECT_LE(before, after);
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 1);
  // Unless midnight passed between the readings.
  if (std::trunc(before) == std::trunc(after)) {
    EXPECT_EQ(today, std::trunc(before));
    EXPECT_GE(today + time, before - 1e-6);
    EXPECT_LE(today + time, after + 1e-6);
  }
}

// A slash in a date pattern stands for DateSeparator, so "dd/mm/yyyy" writes dots here. The AM and
// PM texts are unusual on purpose of comparison: they show when the settings' words are used and
// when the pattern's own letters are.
TFormatSettings DottedSettings() {
  TFormatSettings s;
  s.DateSeparator = '.';
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongDateFormat = "dddd, d. mmmm yyyy";
  s.LongTimeFormat = "hh:nn:ss";
  s.ShortTimeFormat = "hh:nn";
  s.TimeAMString = "vorm.";
  s.TimePMString = "nachm.";
  return s;
}

TEST(DateText, PatternLetters) {
  const TDateTime evening = EncodeDate(2026, 12, 16) + EncodeTime(20, 41, 7, 5);
  const TDateTime morning = EncodeDate(2026, 3, 5) + EncodeTime(9, 5, 3, 7);
  // Half past midnight and noon are the edges of the twelve-hour clock: both hours must read 12,
  // not 0.
  const TDateTime midnight = EncodeDate(2026, 3, 5) + EncodeTime(0, 30, 0, 0);
  const TDateTime noon = EncodeDate(2026, 3, 5) + 0.5;
  struct Case {
    // The letter m means minutes after an hour and months otherwise: "hh:mm" gives 20:41, but "mm"
    // alone gives 12. An am/pm mark turns the earlier h into a twelve-hour value, unless the mark
    // is quoted. The forms am/pm and a/p keep the case typed in the pattern, while ampm takes the
    // settings' texts.
    const char* pattern;
    TDateTime value;
    const char* text;
  } cases[] = {
      {"c", evening, "16.12.2026 20:41:07"},
      {"", evening, "16.12.2026 20:41:07"},
      {"c", EncodeDate(2026, 12, 16), "16.12.2026"},
      {"d dd ddd dddd", morning, "5 05 Thu Thursday"},
      {"ddddd", morning, "05.03.2026"},
      {"dddddd", morning, "Thursday, 5. March 2026"},
      {"m mm mmm mmmm", morning, "3 03 Mar March"},
      {"MMMM yyyy YY y", evening, "December 2026 26 26"},
      {"yyy", EncodeDate(33, 1, 1), "0033"},
      {"h:n:s.z", morning, "9:5:3.7"},
      {"hh:nn:ss.zzz", morning, "09:05:03.007"},
      {"hh:mm", evening, "20:41"},
      {"h 'x' m", evening, "20 x 41"},
      {"mm", evening, "12"},
      {"t|tt", evening, "20:41|20:41:07"},
      {"h am/pm", evening, "8 pm"},
      {"h AM/PM", morning, "9 AM"},
      {"h Am/pM", evening, "8 pM"},
      {"hh a/p", midnight, "12 a"},
      {"h A/P", noon, "12 P"},
      {"h:nn ampm", evening, "8:41 nachm."},
      {"h:nn AMPM", morning, "9:05 vorm."},
      {"h 'am/pm' h", evening, "20 am/pm 20"},
      {"a b x", evening, "a b x"},
      {"'yyyy' \"mm\" yyyy", evening, "yyyy mm 2026"},
      {"'unterminated", evening, "unterminated"},
      {"yyyy/mm/dd hh:nn", evening, "2026.12.16 20:41"},
      {"d-m-yyyy", evening, "16-12-2026"},
  };
  const TFormatSettings settings = DottedSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDateTime(c.pattern, c.value, settings), c.text);
  }
}

TEST(DateText, DateTimeToStrLeavesOutMidnight) {
  const TFormatSettings s = DottedSettings();
  const TDateTime day = EncodeDate(2026, 12, 16);
  EXPECT_EQ(DateTimeToStr(day, s), "16.12.2026");
  // Half a second past midnight still reads 00:00:00 in whole seconds, so the time is left out.
  // One full second is enough to bring it back.
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 0, 500), s), "16.12.2026");
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 1, 0), s), "16.12.2026 00:00:01");
  EXPECT_EQ(DateTimeToStr(-1.25, s), "29.12.1899 06:00:00");
  EXPECT_EQ(DateToStr(day + 0.75, s), "16.12.2026");
  // Unlike DateTimeToStr, TimeToStr writes midnight out.
  EXPECT_EQ(TimeToStr(day, s), "00:00:00");
  EXPECT_EQ(TimeToStr(day + 0.75, s), "18:00:00");
}

// The pattern "c" expands to ShortDateFormat, which is "c" again here, and the other two fields
// name themselves likewise. Expansion has to stop on its own, and the text it yields is left open.
TEST(DateText, SettingsThatNameThemselvesDoNotLoop) {
  TFormatSettings s;
  s.ShortDateFormat = "c";
  s.LongTimeFormat = "tt";
  s.LongDateFormat = "dddddd";
  EXPECT_NO_THROW(FormatDateTime("c dddddd", 46372.5, s));
  EXPECT_NO_THROW(DateTimeToStr(46372.5, s));
}

TEST(DateText, TheCLocaleAndTheOverride) {
  const TDateTime value = EncodeDate(2026, 3, 5) + EncodeTime(20, 41, 7, 0);
  // A locale name that does not exist must give the same ISO-like forms as the C locale, not an
  // error.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    SCOPED_TRACE(name);
    const TFormatSettings s = FormatSettingsFromLocale(name);
    EXPECT_EQ(DateTimeToStr(value, s), "2026-03-05 20:41:07");
  }
  // From here until the reset, calls without a settings argument use these, for reading as well as
  // writing. Leaving out the reset would change the results of later tests in the same process.
  SetFormatSettings(DottedSettings());
  EXPECT_EQ(DateTimeToStr(value), "05.03.2026 20:41:07");
  EXPECT_EQ(FormatDateTime("ddddd", value), "05.03.2026");
  EXPECT_EQ(StrToDate("5.3.2026"), EncodeDate(2026, 3, 5));
  ResetFormatSettings();
  EXPECT_EQ(DateTimeToStr(value), DateTimeToStr(value, FormatSettingsFromLocale("")));
}

TEST(DateText, LocalePatternsBecomePatternLetters) {
  const TDateTime value = EncodeDate(2026, 3, 5) + EncodeTime(20, 41, 7, 0);
  struct Case {
    bool isDate;
    const char* cPattern;
    // The separator found in the locale pattern becomes a slash for dates or a colon for times,
    // and is handed back on its own: "%H.%M.%S" gives "hh:nn:ss" with a dot. Words such as "de"
    // are quoted so their letters are not taken for pattern letters. A slash inside a time pattern
    // is quoted too, or it would turn into the date separator.
    const char* pattern;
    char separator;  // '?' when the pattern has none
    const char* text;
  } cases[] = {
      {true, "%m/%d/%y", "mm/dd/yy", '/', "03/05/26"},
      {true, "%d.%m.%Y", "dd/mm/yyyy", '.', "05.03.2026"},
      {true, "%Y-%m-%d", "yyyy/mm/dd", '-', "2026-03-05"},
      {true, "%e.%m.%Y", "d/mm/yyyy", '.', "5.03.2026"},
      {true, "%-d.%-m.%Y", "d/m/yyyy", '.', "5.3.2026"},
      {true, "%Y. %m. %d.", "yyyy/ mm/ dd/", '.', "2026. 03. 05."},
      {true, "%D", "mm/dd/yy", '/', "03/05/26"},
      {true, "%F", "yyyy/mm/dd", '-', "2026-03-05"},
      {true, "%a %d %b %Y", "ddd dd mmm yyyy", '?', "Thu 05 Mar 2026"},
      {true, "%a, %d. %b %Y", "ddd, dd/ mmm yyyy", '.', "Thu, 05. Mar 2026"},
      {true, "%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88" "dd\xE6\x97\xA5", '?',
       "2026\xE5\xB9\xB4" "03\xE6\x9C\x88" "05\xE6\x97\xA5"},
      {true, "%Ey/%Om/%d", "yy/mm/dd", '/', "26/03/05"},
      {true, "%d de %B de %Y", "dd \"de\" mmmm \"de\" yyyy", '?', "05 de March de 2026"},
      {false, "%H:%M:%S", "hh:nn:ss", ':', "20:41:07"},
      {false, "%T", "hh:nn:ss", ':', "20:41:07"},
      {false, "%r", "hh:nn:ss AMPM", ':', "08:41:07 PM"},
      {false, "%I:%M:%S %p", "hh:nn:ss AMPM", ':', "08:41:07 PM"},
      {false, "%l:%M %P", "h:nn am/pm", ':', "8:41 pm"},
      {false, "%H.%M.%S", "hh:nn:ss", '.', "20.41.07"},
      {false, "%H:%M:%S %Z", "hh:nn:ss", ':', "20:41:07"},
      {false, "%Hh%M", "hh\"h\"nn", '?', "20h41"},
      {false, "%k:%M, %d/%m", "h:nn, dd\"/\"mm", ':', "20:41, 05/03"},
      {false, "%H'%M\"", "hh\"'\"nn'\"'", '?', "20'41\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cPattern);
    // Starting from a question mark shows whether the translation set a separator at all.
    char separator = '?';
    const std::string pattern =
        c.isDate ? TranslateDatePattern(c.cPattern, separator) : TranslateTimePattern(c.cPattern, separator);
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_EQ(separator, c.separator);
    TFormatSettings s;
    (c.isDate ? s.DateSeparator : s.TimeSeparator) = separator;
    EXPECT_EQ(FormatDateTime(pattern, value, s), c.text);
  }
}

TEST(DateText, StrToDateReadsWhatDateToStrWrites) {
  TFormatSettings iso;
  TFormatSettings dotted = DottedSettings();
  TFormatSettings american;
  american.DateSeparator = '/';
  american.ShortDateFormat = "m/d/yy";
  TFormatSettings trailing;
  trailing.DateSeparator = '.';
  trailing.ShortDateFormat = "yyyy/ mm/ dd/";
  for (const TFormatSettings* s : {&iso, &dotted, &american, &trailing}) {
    SCOPED_TRACE(s->ShortDateFormat);
    // With 2026 as the current year, two-digit years cover 1976 to 2075, so these days survive the
    // "m/d/yy" form. Steps of 37 days move through all months and month days quickly.
    for (TDateTime day = EncodeDate(1977, 1, 1); day < EncodeDate(2075, 12, 31); day += 37) {
      TDateTime back = 0;
      ASSERT_TRUE(TryStrToDate(DateToStr(day, *s), back, *s, 2026)) << DateToStr(day, *s);
      EXPECT_EQ(back, day) << DateToStr(day, *s);
    }
  }
}

// A date with no year takes the year passed in, 2026. Two digits pick the century: 76 becomes 1976
// and 75 becomes 2075, while "0026" with four digits is taken literally as year 26. Blanks around
// the numbers are allowed, but another separator, trailing text or a time is not.
TEST(DateText, StrToDateCases) {
  const TFormatSettings dotted = DottedSettings();
  struct Case {
    const char* text;
    // Zero can serve as the mark for failure because none of the valid cases is 30 December 1899,
    // whose serial is 0.
    double expected;  // 0: not a date
  } cases[] = {
      {"16.12.2026", EncodeDate(2026, 12, 16)},
      {"  5 . 3 . 2026  ", EncodeDate(2026, 3, 5)},
      {"5.3", EncodeDate(2026, 3, 5)},
      {"5.3.", EncodeDate(2026, 3, 5)},
      {"5.3.26", EncodeDate(2026, 3, 5)},
      {"5.3.76", EncodeDate(1976, 3, 5)},
      {"5.3.75", EncodeDate(2075, 3, 5)},
      {"5.3.0026", EncodeDate(26, 3, 5)},
      {"29.02.2024", EncodeDate(2024, 2, 29)},
      {"", 0},
      {"16", 0},
      {"31.02.2026", 0},
      {"16-12-2026", 0},
      {"16.12.2026x", 0},
      {"16.12.2026 10:00", 0},
      {"a.b.c", 0},
      {"16..12", 0},
      {"1.1.1.1", 0},
      {"1234567890.1.1", 0},
      {"-5.3.2026", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime result = -7;
    EXPECT_EQ(TryStrToDate(c.text, result, dotted, 2026), c.expected != 0);
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected);
    }
  }
  try {
    StrToDate("31.02.2026", dotted);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31.02.2026' is not a valid date");
  }
}

}  // namespace
}  // namespace brn
