// The calendar of TDateTime: encoding and decoding days and times, the clock and Unix time.
#include "platform/rtl/date_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace brn {
namespace {

// Converts between TDateTime values, calendar fields and Unix seconds. Calendar arithmetic runs on
// days from 1970-01-01 in DaysFromCivil and CivilFromDays, and kUnixDateDelta shifts these to and
// from the day count of a TDateTime. The raising forms of encoding and decoding wrap the Try
// forms, which hold the range checks. ComposeDateTime joins day and time and TryDecodeDateTime
// splits them; both treat the fraction as counting forward from midnight even when the day is
// negative.
constexpr std::int64_t kMSecsPerDay = 86400000;
constexpr std::int64_t kSecsPerDay = 86400;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar, and back (the eras of
// 400 years make both exact for every year of the range).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  // Floor division, so that years below zero fall into the right era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. 1970-01-01 counts as 1969 here: era 4, year 369 of it, day 306, hence
  // 584388 + 135080 = 719468, and the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing. On the last day of an era, 146096,
  // they leave 145999, which gives year 399; without the last term it would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year, undoing the shift of
  // DaysFromCivil.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::string EncodeArguments(int a, int b, int c) {
  return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // With 0 days, TryEncodeDate refuses a bad month through its day check.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
  result = static_cast<double>(DaysFromCivil(year, month, day) + kUnixDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  const std::int64_t ms = ((hour * 60 + min) * 60 + sec) * 1000 + msec;
  // The share of a day: 06:00 is 21600000 of 86400000 milliseconds, or 0.25.
  result = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode (" + EncodeArguments(year, month, day) + ")");
  return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result))
    throw EConvertError("Invalid argument to time encode (" + EncodeArguments(hour, min, sec) + ", " +
                        std::to_string(msec) + ")");
  return result;
}

// For day -2 and time 0.75 the value is -2.75; adding would give -1.25, which is 06:00 of the next
// day.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

bool TryDecodeDateTime(TDateTime value, DateTimeParts& parts) {
  // Checked before any conversion to an integer, so that no value can overflow one.
  if (!(value > kMinDateDay - 1.0 && value < kMaxDateDay + 1.0)) return false;
  const double whole = std::trunc(value);
  std::int64_t dayNo = static_cast<std::int64_t>(whole);
  // The truncation is toward zero, so the distance from the whole part is the time of day on both
  // sides of day 0.
  std::int64_t ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMSecsPerDay));
  // Rounding can reach a full day, which is then midnight of the next one.
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    ++dayNo;
  }
  // Checked again because that carry can step past 9999-12-31.
  if (dayNo < kMinDateDay || dayNo > kMaxDateDay) return false;
  CivilFromDays(dayNo - kUnixDateDelta, parts.year, parts.month, parts.day);
  // kDateDelta makes the sum at least 1, so the remainder is never negative. Day 0 gives 693594 %
  // 7 = 6, hence 7, a Saturday.
  parts.dayOfWeek = static_cast<int>((dayNo + kDateDelta) % 7) + 1;
  parts.msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  parts.sec = static_cast<int>(ms % 60);
  ms /= 60;
  parts.min = static_cast<int>(ms % 60);
  parts.hour = static_cast<int>(ms / 60);
  return true;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  DateTimeParts parts;
  if (!TryDecodeDateTime(value, parts)) {
    char text[64];
    // Seventeen significant digits identify a double exactly.
    std::snprintf(text, sizeof text, "%.17g", value);
    throw EConvertError(std::string("Invalid date/time value: ") + text);
  }
  return parts;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const DateTimeParts parts = DecodeDateTime(value);
  year = parts.year;
  month = parts.month;
  day = parts.day;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  const DateTimeParts parts = DecodeDateTime(value);
  hour = parts.hour;
  min = parts.min;
  sec = parts.sec;
  msec = parts.msec;
}

int DayOfWeek(TDateTime value) { return DecodeDateTime(value).dayOfWeek; }

// Day and time come from a single clock reading, so they cannot fall on two sides of midnight.
TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  const TDateTime day =
      static_cast<double>(DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) + kUnixDateDelta);
  // A leap second (tm_sec 60) counts as the last millisecond of its minute.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  const int msec = local.tm_sec > 59 ? 999 : static_cast<int>(now.tv_nsec / 1000000);
  TDateTime time = 0;
  TryEncodeTime(local.tm_hour, local.tm_min, sec, msec, time);
  return ComposeDateTime(day, time);
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  // The fraction of a negative value is negative, while the time of day is its size.
  return std::fabs(now - std::trunc(now));
}

std::int64_t DateTimeToUnix(TDateTime value) {
  const DateTimeParts parts = DecodeDateTime(value);
  const std::int64_t days = DaysFromCivil(parts.year, parts.month, parts.day);
  // Milliseconds are dropped, after the decoding has rounded to them.
  return days * kSecsPerDay + (parts.hour * 60 + parts.min) * 60 + parts.sec;
}

TDateTime UnixToDateTime(std::int64_t seconds) {
  // Floor division keeps the time of day forward from midnight for days before 1970.
  std::int64_t days = seconds / kSecsPerDay;
  std::int64_t rest = seconds % kSecsPerDay;
  // For -1 second the division gives day 0 and rest -1; this turns it into day -1 and 86399, which
  // is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += kSecsPerDay;
    --days;
  }
  const TDateTime day = static_cast<double>(days) + kUnixDateDelta;
  return ComposeDateTime(day, static_cast<double>(rest) / static_cast<double>(kSecsPerDay));
}

}  // namespace brn
