// Dates and times as texts: FormatDateTime with its pattern letters, DateToStr, TimeToStr and
// DateTimeToStr, and reading a date back with StrToDate.
#include <cstdio>
#include <string>

#include "platform/rtl/date_time.h"

namespace brn {
namespace {

// Writes a date value by a pattern and reads a date text back by the same settings. For writing,
// Format decodes the value once and DateFormatter::Append walks the pattern, calling itself for
// letters that name another pattern of the settings. For reading, TryStrToDate pulls two or three
// numbers from a DateScanner, asks OrderOf which of them is the year, month and day, and leaves
// the range check to TryEncodeDate. The overloads without settings use those of the process.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// at must not lie beyond the end of text, because the subtraction is unsigned.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(text[at + i]) != Upper(word[i])) return false;
  return true;
}

// Writes one value by a pattern; patterns that name other patterns (c, ddddd, dddddd, t, tt) are
// followed two levels deep, so settings that name themselves cannot loop.
class DateFormatter {
 public:
  DateFormatter(const DateTimeParts& parts, const TFormatSettings& settings) : p_(parts), s_(settings) {}

  void Append(std::string_view format, int depth) {
    if (depth > 2) return;
    // The last pattern letter seen, which tells minutes from months. Separators and quoted text
    // leave it alone, so in "hh:mm" the mm still follows H and becomes N; an m after that is a
    // month again. Each nested pattern starts with its own.
    char lastToken = 0;
    std::size_t i = 0;
    while (i < format.size()) {
      const char starter = format[i];
      char token = Upper(starter);
      if (IsLetter(starter)) {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // A run is counted by the exact character, so "Mm" is two tokens although the letters are
      // read without case.
      std::size_t count = 1;
      while (i + count < format.size() && format[i + count] == starter) ++count;
      switch (token) {
        case 'Y':
          i += count;
          // One or two letters give two digits, so 2005 is "05"; three or more give four.
          if (count <= 2) Number(p_.year % 100, 2);
          else Number(p_.year, 4);
          break;
        case 'M':
          i += count;
          if (count <= 2) Number(p_.month, count);
          else out += (count == 3 ? s_.ShortMonthNames : s_.LongMonthNames)[p_.month - 1];
          break;
        case 'D':
          i += count;
          if (count <= 2) Number(p_.day, count);
          else if (count == 3) out += s_.ShortDayNames[p_.dayOfWeek - 1];
          else if (count == 4) out += s_.LongDayNames[p_.dayOfWeek - 1];
          else Append(count == 5 ? s_.ShortDateFormat : s_.LongDateFormat, depth + 1);
          break;
        case 'H': {
          i += count;
          int hour = p_.hour;
          // i already stands behind the hour, so the search for a marker starts there. With one, 0
          // shows as 12, 12 stays and 13 becomes 1.
          if (TwelveHourClock(format, i)) hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
          Number(hour, count > 2 ? 2 : count);
          break;
        }
        case 'N':
          i += count;
          Number(p_.min, count > 2 ? 2 : count);
          break;
        case 'S':
          i += count;
          Number(p_.sec, count > 2 ? 2 : count);
          break;
        case 'Z':
          i += count;
          // The count is a least width and cuts nothing off: 45 milliseconds are "45" with z and
          // "045" with zzz.
          Number(p_.msec, count > 3 ? 3 : count);
          break;
        case 'T':
          i += count;
          Append(count == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth + 1);
          break;
        case 'C':
          i += count;
          Append(s_.ShortDateFormat, depth + 1);
          // Milliseconds are not looked at: half a second past midnight still shows the date
          // alone. DateTimeToStr keeps the same rule.
          if (p_.hour != 0 || p_.min != 0 || p_.sec != 0) {
            out += ' ';
            Append(s_.LongTimeFormat, depth + 1);
          }
          break;
        case 'A': i += AmPm(format, i); break;
        case '/':
          ++i;
          // A zero character as separator writes nothing.
          if (s_.DateSeparator) out += s_.DateSeparator;
          break;
        case ':':
          ++i;
          if (s_.TimeSeparator) out += s_.TimeSeparator;
          break;
        case '\'':
        case '"': {
          // The literal ends at the same kind of quote, so the other kind may stand inside it.
          // Without a closing quote it runs to the end of the pattern; two quotes in a row are an
          // empty literal.
          const std::size_t close = format.find(starter, i + 1);
          const std::size_t end = close == std::string_view::npos ? format.size() : close;
          out.append(format.substr(i + 1, end - i - 1));
          i = end == format.size() ? end : end + 1;
          break;
        }
        default:
          ++i;
          // One byte at a time, which passes multi-byte characters through unchanged.
          out += starter;
          break;
      }
    }
  }

  std::string out;

 private:
  void Number(int value, std::size_t digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", static_cast<int>(digits), value);
    out += text;
  }

  // An hour shows on the twelve-hour clock when the next "a" or "h" after it, outside quotes,
  // begins am/pm, a/p or ampm.
  static bool TwelveHourClock(std::string_view format, std::size_t from) {
    bool quoted = false;
    for (std::size_t i = from; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '\'' || c == '"') quoted = !quoted;
      else if (!quoted && (c == 'h' || c == 'H')) return false;
      else if (!quoted && (c == 'a' || c == 'A'))
        return StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm");
    }
    return false;
  }

  // am/pm and a/p keep the letter case of the pattern; ampm writes the settings' texts. Answers
  // the length of pattern it used.
  std::size_t AmPm(std::string_view format, std::size_t at) {
    // Noon counts as pm and midnight as am.
    const bool pm = p_.hour >= 12;
    if (StartsWithNoCase(format, at, "am/pm")) {
      // The text is cut from the pattern itself, so "AM/PM" gives "PM" where "am/pm" gives "pm";
      // the second half starts at offset 3.
      out.append(format.substr(at + (pm ? 3 : 0), 2));
      return 5;
    }
    if (StartsWithNoCase(format, at, "a/p")) {
      out += format[at + (pm ? 2 : 0)];
      return 3;
    }
    if (StartsWithNoCase(format, at, "ampm")) {
      out += pm ? s_.TimePMString : s_.TimeAMString;
      return 4;
    }
    // An a that begins no marker is plain text. The answer is at least 1 in every case, which
    // keeps Append moving forward.
    out += format[at];
    return 1;
  }

  const DateTimeParts p_;
  // Held by reference: the settings must outlive the formatter.
  const TFormatSettings& s_;
};

// DecodeDateTime raises EConvertError before anything is written when the value is out of range.
std::string Format(std::string_view pattern, TDateTime value, const TFormatSettings& settings) {
  DateFormatter formatter(DecodeDateTime(value), settings);
  formatter.Append(pattern, 0);
  return std::move(formatter.out);
}

enum class DateOrder { MDY, DMY, YMD };

// The first y, m or d outside quotes decides, so "yyyy/mm/dd" is YMD. A format with none of them
// counts as month first.
DateOrder OrderOf(std::string_view format) {
  char quote = 0;
  for (const char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (Upper(c) == 'Y') {
      return DateOrder::YMD;
    } else if (Upper(c) == 'M') {
      return DateOrder::MDY;
    } else if (Upper(c) == 'D') {
      return DateOrder::DMY;
    }
  }
  return DateOrder::MDY;
}

// Reads the numbers of a date text; answers false on anything else.
class DateScanner {
 public:
  DateScanner(std::string_view text, char separator) : t_(text), sep_(separator) {}

  bool Number(int& value, int& digits) {
    digits = 0;
    value = 0;
    while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') {
      // Nine digits always fit an int; a tenth makes the text invalid instead of overflowing.
      if (++digits > 9) return false;
      value = value * 10 + (t_[pos_++] - '0');
    }
    return digits > 0;
  }
  bool Separator() {
    const bool blanks = Blanks();
    // With a blank as separator, the run of blanks just skipped is the separator itself.
    if (sep_ == ' ') return blanks;
    // A failure here leaves the skipped blanks consumed.
    if (pos_ >= t_.size() || t_[pos_] != sep_) return false;
    ++pos_;
    Blanks();
    return true;
  }
  bool AtNumber() const { return pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9'; }
  // The rest is blanks, with at most one separator among them (a pattern may end in one).
  bool AtEnd() {
    Blanks();
    if (pos_ < t_.size() && t_[pos_] == sep_) ++pos_;
    Blanks();
    return pos_ == t_.size();
  }
  bool Blanks() {
    const std::size_t start = pos_;
    while (pos_ < t_.size() && t_[pos_] == ' ') ++pos_;
    return pos_ > start;
  }

 private:
  std::string_view t_;
  char sep_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& settings) {
  return Format(pattern.empty() ? std::string_view("c") : pattern, value, settings);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  return FormatDateTime(pattern, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return Format(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return Format(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  const DateTimeParts parts = DecodeDateTime(value);
  std::string text = Format(settings.ShortDateFormat, value, settings);
  if (parts.hour != 0 || parts.min != 0 || parts.sec != 0) text += ' ' + Format(settings.LongTimeFormat, value, settings);
  return text;
}

std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& settings, int currentYear) {
  DateScanner scan(text, settings.DateSeparator);
  int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  scan.Blanks();
  if (!scan.Number(n[0], digits[0]) || !scan.Separator() || !scan.Number(n[1], digits[1])) return false;
  int parts = 2;
  // Tried on a copy, because a separator after the second number need not lead to a third. In
  // "24.12." with '.' the copy finds no number behind the last point and is dropped; AtEnd then
  // accepts that point from the untouched scanner.
  DateScanner probe = scan;
  if (probe.Separator() && probe.AtNumber()) {
    scan = probe;
    if (!scan.Number(n[2], digits[2])) return false;
    parts = 3;
  }
  if (!scan.AtEnd()) return false;

  // yearDigits starts at 4 so that the current year, used for two numbers, skips the century step
  // below.
  int year = currentYear, month = 0, day = 0, yearDigits = 4;
  const DateOrder order = OrderOf(settings.ShortDateFormat);
  if (parts == 2) {
    month = order == DateOrder::DMY ? n[1] : n[0];
    day = order == DateOrder::DMY ? n[0] : n[1];
  } else {
    // The positions of year, month and day among the numbers: YMD gives 0, 1, 2; MDY has the month
    // at 0, the day at 1 and the year at 2; DMY has the day at 0, the month at 1 and the year at
    // 2.
    const int y = order == DateOrder::YMD ? 0 : 2;
    const int m = order == DateOrder::MDY ? 0 : 1;
    const int d = order == DateOrder::YMD ? 2 : order == DateOrder::MDY ? 1 : 0;
    year = n[y];
    yearDigits = digits[y];
    month = n[m];
    day = n[d];
  }
  // The digits typed decide, not the value: "0024" stays the year 24. With 2024 as current year
  // the base is 1974, so "74" is 1974, while "73" first gives 1973, lies below the base and
  // becomes 2073.
  if (yearDigits <= 2) {
    const int centuryBase = currentYear - 50;
    year += centuryBase / 100 * 100;
    if (year < centuryBase) year += 100;
  }
  // A day the month does not have, such as 30 February, is refused here, and result keeps its old
  // value.
  return TryEncodeDate(year, month, day, result);
}

// Takes the current year from the local clock; the overload with currentYear depends on its
// arguments alone.
bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& settings) {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  return TryStrToDate(text, result, settings, year);
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
  TDateTime result = 0;
  if (!TryStrToDate(text, result, settings)) throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return result;
}

TDateTime StrToDate(std::string_view text) { return StrToDate(text, FormatSettings()); }

}  // namespace brn
