// The format settings of the process: read once from the C library's LC_TIME locale, with the
// C library's date and time patterns translated to pattern letters; replaceable for tests.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/rtl/date_time.h"

namespace brn {
namespace {

// Turns the strings of a locale into a TFormatSettings. FormatSettingsFromLocale opens the locale,
// sends its date and time patterns through TranslatePattern and copies the month, day and AM/PM
// texts. Translate walks a C pattern conversion by conversion and feeds a PatternWriter, which
// decides when literal text needs quotes. FormatSettings answers the override while one is set,
// otherwise a static object filled on its first call. A reference it returned to an override ends
// with the next SetFormatSettings or ResetFormatSettings.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Quotes are refused because they delimit literal text in a pattern; the range check keeps bytes
// of multi-byte characters away from std::ispunct.
bool IsSeparatorCandidate(char c) {
  return c > ' ' && c < 0x7F && std::ispunct(static_cast<unsigned char>(c)) && c != '%' && c != '\'' && c != '"';
}

// Builds a pattern, keeping literal text that pattern letters would misread inside double quotes.
class PatternWriter {
 public:
  void Letters(std::string_view letters) {
    Flush();
    out_ += letters;
  }
  // Characters that need quotes are gathered, so that a word shares one pair: "%d de %B" becomes
  // dd "de" mmmm. A double quote cannot stand between double quotes, so it is written at once
  // inside single quotes.
  void Literal(char c, bool needsQuotes) {
    if (needsQuotes && c == '"') {
      Flush();
      out_ += "'\"'";
    } else if (needsQuotes) {
      quoted_ += c;
    } else {
      Flush();
      out_ += c;
    }
  }
  // Conversions without a pattern letter can leave blanks at the ends: "%H:%M:%S %Z" gives
  // "hh:nn:ss " before the trim. A pattern of blanks alone comes out empty.
  std::string Finish() {
    Flush();
    const std::size_t first = out_.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return out_.substr(first, out_.find_last_not_of(' ') - first + 1);
  }

 private:
  void Flush() {
    if (quoted_.empty()) return;
    out_ += '"' + quoted_ + '"';
    quoted_.clear();
  }
  // quoted_ is literal text still waiting for its quotes; it belongs after everything in out_, so
  // each unquoted write flushes it first.
  std::string out_, quoted_;
};

// placeholder is '/' for date patterns and ':' for time patterns; the first punctuation character
// that follows a number of the pattern is taken as the separator and written as the placeholder.
void Translate(std::string_view p, char placeholder, char& separator, bool& found, PatternWriter& out, int depth) {
  bool afterNumber = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c != '%') {
      // Only the first candidate directly behind a number is taken. In "%d.%m.%Y" the first '.'
      // becomes the separator, and the second is written as the placeholder because it equals it.
      if (!found && afterNumber && IsSeparatorCandidate(c)) {
        separator = c;
        found = true;
      }
      afterNumber = false;
      // A '/' or ':' that is not the separator is quoted, or the formatter would replace it with a
      // separator of the settings.
      if (found && c == separator) out.Literal(placeholder, false);
      else out.Literal(c, IsAsciiLetter(c) || c == '/' || c == ':' || c == '\'' || c == '"');
      continue;
    }
    // %[flags][width][E|O]conversion
    bool unpadded = false;
    while (i + 1 < p.size() && std::string_view("-_0^#").find(p[i + 1]) != std::string_view::npos)
      unpadded = unpadded || p[++i] == '-' || p[i] == '_';
    while (i + 1 < p.size() && p[i + 1] >= '0' && p[i + 1] <= '9') ++i;
    // The E and O modifiers ask for a locale's alternative era or digits; they are skipped, so %Ey
    // reads as %y.
    if (i + 1 < p.size() && (p[i + 1] == 'E' || p[i + 1] == 'O')) ++i;
    if (i + 1 >= p.size()) break;
    const char conversion = p[++i];
    // Conversions that write names are not in this list, so the point in "%b." stays literal.
    // Composite ones such as %T are absent too: the nested call sees their numbers.
    afterNumber = std::string_view("demyYgGHIklMS").find(conversion) != std::string_view::npos;
    auto two = [&](const char* padded, const char* bare) { out.Letters(unpadded ? bare : padded); };
    // separator and found are passed on by reference, so a separator found inside %D also holds
    // for the rest of the outer pattern.
    auto expand = [&](std::string_view inner) {
      if (depth < 2) Translate(inner, placeholder, separator, found, out, depth + 1);
    };
    switch (conversion) {
      case 'd': two("dd", "d"); break;
      case 'e': out.Letters("d"); break;
      case 'm': two("mm", "m"); break;
      case 'y': case 'g': out.Letters("yy"); break;
      case 'Y': case 'G': out.Letters("yyyy"); break;
      case 'b': case 'h': out.Letters("mmm"); break;
      case 'B': out.Letters("mmmm"); break;
      case 'a': out.Letters("ddd"); break;
      case 'A': out.Letters("dddd"); break;
      // Both clocks give the same letters. The twelve-hour clock shows only through the marker
      // that %p or %P adds, which the formatter looks for behind the hour.
      case 'H': case 'I': two("hh", "h"); break;
      case 'k': case 'l': out.Letters("h"); break;
      // Minutes are written as n because m alone means the month.
      case 'M': two("nn", "n"); break;
      case 'S': two("ss", "s"); break;
      case 'p': out.Letters("AMPM"); break;
      case 'P': out.Letters("am/pm"); break;
      case 'r': expand("%I:%M:%S %p"); break;
      case 'T': expand("%H:%M:%S"); break;
      case 'R': expand("%H:%M"); break;
      case 'D': expand("%m/%d/%y"); break;
      case 'F': expand("%Y-%m-%d"); break;
      case 'n': case 't': out.Literal(' ', false); break;
      case '%': out.Literal('%', false); break;
      default: break;  // time zones, week and day numbers: no pattern letter shows them
    }
  }
}

// separator comes in with the default and changes only when the pattern supplied one.
std::string TranslatePattern(std::string_view cPattern, char placeholder, char& separator) {
  PatternWriter out;
  char foundSeparator = separator;
  bool found = false;
  Translate(cPattern, placeholder, foundSeparator, found, out, 0);
  if (found) separator = foundSeparator;
  return out.Finish();
}

// The long time format without its seconds (and the separator before them).
std::string WithoutSeconds(const std::string& pattern) {
  // The open quote character, or 0 outside quotes, so that an s within literal text is not taken
  // for the seconds.
  char quote = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == 's' || c == 'S') {
      std::size_t start = i, end = i;
      while (end < pattern.size() && (pattern[end] == 's' || pattern[end] == 'S')) ++end;
      // The separator goes with the seconds, and what follows them stays: "hh:nn:ss AMPM" becomes
      // "hh:nn AMPM".
      if (start > 0 && pattern[start - 1] == ':') --start;
      return pattern.substr(0, start) + pattern.substr(end);
    }
  }
  return pattern;
}

// An explicit name wins; otherwise the variables are tried in the precedence POSIX gives them, an
// empty one counting as unset.
std::string EffectiveLocaleName(const char* name) {
  if (name && *name) return name;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* value = std::getenv(variable); value && *value) return value;
  return "C";
}

// Null means no override. Being a function-local static, the slot exists from its first use,
// whatever the initialisation order of other files.
std::unique_ptr<TFormatSettings>& OverrideSlot() {
  static std::unique_ptr<TFormatSettings> slot;
  return slot;
}

}  // namespace

std::string TranslateDatePattern(std::string_view cPattern, char& separator) {
  return TranslatePattern(cPattern, '/', separator);
}

std::string TranslateTimePattern(std::string_view cPattern, char& separator) {
  return TranslatePattern(cPattern, ':', separator);
}

TFormatSettings FormatSettingsFromLocale(const char* localeName) {
  TFormatSettings settings;
  const std::string name = EffectiveLocaleName(localeName);
  if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return settings;
  const locale_t locale = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!locale) return settings;
  // The text is copied at once, since the C library's pointer need not outlive freelocale.
  const auto info = [locale](nl_item item) { return std::string(nl_langinfo_l(item, locale)); };
  if (const std::string datePattern = info(D_FMT); !datePattern.empty())
    settings.ShortDateFormat = TranslateDatePattern(datePattern, settings.DateSeparator);
  if (const std::string timePattern = info(T_FMT); !timePattern.empty()) {
    settings.LongTimeFormat = TranslateTimePattern(timePattern, settings.TimeSeparator);
    settings.ShortTimeFormat = WithoutSeconds(settings.LongTimeFormat);
  }
  // Locales with a 24-hour clock often have empty AM and PM texts; the defaults then stay.
  if (const std::string am = info(AM_STR); !am.empty()) settings.TimeAMString = am;
  if (const std::string pm = info(PM_STR); !pm.empty()) settings.TimePMString = pm;
  for (int i = 0; i < 12; ++i) {
    settings.ShortMonthNames[i] = info(ABMON_1 + i);
    settings.LongMonthNames[i] = info(MON_1 + i);
  }
  // ABDAY_1 and DAY_1 are Sunday, which matches the dayOfWeek - 1 index of the formatter.
  for (int i = 0; i < 7; ++i) {
    settings.ShortDayNames[i] = info(ABDAY_1 + i);
    settings.LongDayNames[i] = info(DAY_1 + i);
  }
  freelocale(locale);
  return settings;
}

const TFormatSettings& FormatSettings() {
  if (const auto& overridden = OverrideSlot()) return *overridden;
  // Read on the first call without an override; later changes to the environment are not seen.
  static const TFormatSettings fromLocale = FormatSettingsFromLocale("");
  return fromLocale;
}

// The copy is made before the old override is destroyed, so the argument may be the object
// FormatSettings returned.
void SetFormatSettings(const TFormatSettings& settings) {
  OverrideSlot() = std::make_unique<TFormatSettings>(settings);
}

void ResetFormatSettings() { OverrideSlot().reset(); }

}  // namespace brn
