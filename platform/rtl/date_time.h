#pragma once
// Dates and times of the run-time library. A TDateTime counts days from 1899-12-30: the whole part
// is the day, the fraction the time of day. Before that day the whole part is negative and the
// fraction still counts forward from midnight, so -1.25 is 1899-12-29 06:00.
//
// Texts follow a format-settings object filled once per process from the C library's LC_TIME
// locale (in the C or POSIX locale: yyyy-mm-dd and hh:nn:ss); tests replace it with
// SetFormatSettings. Digits never depend on the locale.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/exception.h"

namespace brn {

using TDateTime = double;

// Days from 0001-01-01 (day 1) to 1899-12-30, and from 1899-12-30 to 1970-01-01.
inline constexpr std::int32_t kDateDelta = 693594;
inline constexpr std::int32_t kUnixDateDelta = 25569;
// The first and the last day a TDateTime can name: 0001-01-01 and 9999-12-31.
inline constexpr std::int32_t kMinDateDay = -693593;
inline constexpr std::int32_t kMaxDateDay = 2958465;

// A text that is no valid date, or numbers that make no valid date or time.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Encoding: Year 1..9999, Month 1..12, Day 1..days of the month; Hour 0..23, Min and Sec 0..59,
// MSec 0..999. The Try forms answer False and leave `result` alone; the others raise EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// A day and a time of day as one value (the time counts forward from midnight for negative days).
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The parts of a value, with the time rounded to the millisecond (23:59:59.9996 is the next day).
struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, min = 0, sec = 0, msec = 0;
  int dayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday
};
// False for NaN, infinities and values outside 0001-01-01 .. 9999-12-31.
bool TryDecodeDateTime(TDateTime value, DateTimeParts& parts);
// Raise EConvertError for values TryDecodeDateTime refuses.
DateTimeParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime value);  // 1 = Sunday

// The clock, in local time.
TDateTime Now();
TDateTime Date();  // today at 00:00
TDateTime Time();  // the time of day only

// Seconds since 1970-01-01 00:00 (no time zone is applied either way). DateTimeToUnix raises
// EConvertError for values TryDecodeDateTime refuses.
std::int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(std::int64_t seconds);

// How dates and times become texts. In patterns "/" stands for DateSeparator and ":" for
// TimeSeparator.
struct TFormatSettings {
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "yyyy/mm/dd";
  std::string LongDateFormat = "dddd, d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The settings of the process: the override when one is set, otherwise those read once from the
// locale.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
void ResetFormatSettings();  // back to the locale's settings
// The settings of the named locale ("" for the environment's LC_ALL, LC_TIME or LANG); the default
// settings when the locale is C, POSIX or not installed.
TFormatSettings FormatSettingsFromLocale(const char* localeName = "");

// C library date and time patterns (nl_langinfo D_FMT, T_FMT) in pattern letters: "%d.%m.%Y"
// gives "dd/mm/yyyy" and separator '.'. `separator` is left alone when the pattern has none.
std::string TranslateDatePattern(std::string_view cPattern, char& separator);
std::string TranslateTimePattern(std::string_view cPattern, char& separator);
// A long time pattern without its seconds (and the separator before them): the short time.
std::string ShortTimePattern(const std::string& longTimePattern);

// Formats by pattern letters: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm, "/" and ":" separators, '...' and "..." literal text. "m" right after
// an "h" is the minute. An empty pattern means "c". Raises EConvertError for values
// TryDecodeDateTime refuses.
std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& settings);
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// The short date; the long time; both with a blank between, leaving out a time of 00:00:00.
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Reads a date: three numbers in the order of the short date format (year first, month first or
// day first), or two (month and day, in the format's order) for a day of the current year, separated by
// DateSeparator, with blanks around them allowed. A one- or two-digit year falls within fifty
// years of the current year. StrToDate raises EConvertError "'<text>' is not a valid date".
bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& settings, int currentYear);
bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& settings);
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings);
TDateTime StrToDate(std::string_view text);

}  // namespace brn
