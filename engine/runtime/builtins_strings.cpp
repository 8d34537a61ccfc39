// String built-ins: numbers as text, Pos, Copy, Delete, Insert, character access, case, Trim and
// padding. A function works on wide text when its first string parameter is a wide kind, and its
// result is of the same family.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cwctype>
#include <locale.h>

#include "engine/runtime/builtins.h"

namespace brn {
namespace {

// Implements the text natives for byte strings and 16-bit wide strings. Most algorithms are
// templates over the character type: ByFamily picks the instance from the kind of one parameter,
// and ParamText, ParamView and ResultText move text between the call and standard strings or
// views. Character access, Delete and Insert first pass through TextVarOf, which checks that the
// variable has a text kind. Padding, Insert and Replicate ask TextFits before they build the
// longer text. Script positions are 1-based and are turned into 0-based offsets at the point of
// use.
constexpr std::string_view kOutOfStringRange = "Out of string range";

bool IsWideKind(BaseType b) { return b == btWideString || b == btUnicodeString; }

// Text of either family as a std::basic_string, read from and written to the call.
template <typename C>
std::basic_string<C> ParamText(const NativeCall& call, std::uint32_t i) {
  // Returns an independent copy that the caller may change; ParamView suits natives that only
  // read.
  if constexpr (std::is_same_v<C, char>) return call.Param<ScriptString>(i).str();
  else return std::u16string(call.Param<WideString>(i).view());
}

// The text of parameter i as a view, kept alive by the string value it came from: no copy of the
// characters.
template <typename C>
struct KeptText {
  // Keep this object in a local while its view is in use; a view taken from a temporary could
  // outlive the text it points to.
  std::conditional_t<std::is_same_v<C, char>, ScriptString, WideString> text;
  std::basic_string_view<C> view() const noexcept { return text.view(); }
};

template <typename C>
KeptText<C> ParamView(const NativeCall& call, std::uint32_t i) {
  if constexpr (std::is_same_v<C, char>) return {call.Param<ScriptString>(i)};
  else return {call.Param<WideString>(i)};
}

template <typename C>
void ResultText(NativeCall& call, std::basic_string_view<C> text) {
  if constexpr (std::is_same_v<C, char>) call.Result(ScriptString(text));
  else call.Result(WideString(text));
}

// Runs `f.template operator()<C>()` with C the family of parameter i.
template <typename F>
bool ByFamily(const NativeCall& call, std::uint32_t i, F&& f) {
  // Only parameter i decides. The callback then reads its other texts as the same family, so POS
  // with a wide first argument also reads the second as WideString.
  if (IsWideKind(call.Kind(i))) return f.template operator()<char16_t>();
  return f.template operator()<char>();
}

// 1-based from and count, clipped to the text.
template <typename C>
std::basic_string_view<C> CopyText(std::basic_string_view<C> s, std::int64_t from, std::int64_t count) {
  // Moving the start does not shorten count: from -2 with count 3 on "abcdef" gives "abc".
  if (from < 1) from = 1;
  const auto length = static_cast<std::int64_t>(s.size());
  if (count <= 0 || from > length) return {};
  // Limits count to what is left from the start: on "abcdef", from 5 with count 10 leaves 6 - 5 +
  // 1 = 2 characters, "ef".
  count = std::min(count, length - from + 1);
  return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

// Strips every code up to 32, so tabs, line breaks and other control characters go as well as
// spaces. Bytes from 0x80 up stay: where char is signed, the cast makes them very large numbers.
// An all-blank text gives an empty view, and the result points into s.
template <typename C>
std::basic_string_view<C> TrimText(std::basic_string_view<C> s) {
  std::size_t first = 0, last = s.size();
  while (first < last && static_cast<std::uint32_t>(s[first]) <= 32) ++first;
  while (last > first && static_cast<std::uint32_t>(s[last - 1]) <= 32) --last;
  return s.substr(first, last - first);
}

template <typename C>
std::int32_t PosOf(std::basic_string_view<C> sub, std::basic_string_view<C> text) {
  // find() reports an empty sub at offset 0, which would come back as position 1, so that case is
  // sent to "not found" first.
  const std::size_t at = sub.empty() ? std::basic_string_view<C>::npos : text.find(sub);
  return at == std::basic_string_view<C>::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

// IntToStr and Int64ToStr: the decimal text of a 64-bit integer.
bool DecimalText(NativeCall& call) {
  call.Result(DecimalString(call.Param<std::int64_t>(0)));
  return true;
}

// ---- Case ----

// Case mapping of code points by the C library's UTF-8 locale, whatever the process's locale is;
// ASCII only when that locale is missing.
locale_t Utf8Locale() {
  // Built once on first use and kept for the life of the process. Passing it to the _l functions
  // leaves the process's own locale untouched.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

char32_t MapCase(char32_t c, bool upper) {
  // ASCII is mapped by arithmetic, 'a' (97) - 32 = 'A' (65), so it works even when no locale could
  // be created.
  if (c < 128) {
    if (upper && c >= 'a' && c <= 'z') return c - 32;
    if (!upper && c >= 'A' && c <= 'Z') return c + 32;
    return c;
  }
  const locale_t l = Utf8Locale();
  if (!l) return c;
  return static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(c), l) : towlower_l(static_cast<wint_t>(c), l));
}

// Bytes from 128 up pass through unchanged, so multi-byte sequences stay intact and the length is
// kept.
std::string AsciiCase(std::string s, bool upper) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 128) c = static_cast<char>(MapCase(static_cast<unsigned char>(c), upper));
  return s;
}

// Decodes one UTF-8 sequence at `at`; false when the bytes are not valid UTF-8.
bool DecodeUtf8(std::string_view s, std::size_t& at, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  // The lead byte gives the number of continuation bytes; a stray continuation byte or a lead from
  // 0xF8 up gives -1.
  int extra = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
  // Also refuses a sequence cut off by the end of the text. On failure, at keeps its value.
  if (extra < 0 || at + static_cast<std::size_t>(extra) >= s.size()) return false;
  // The lead byte gives the top bits and each later byte adds six: E2 82 AC runs through 0x2 and
  // 0x82 to 0x20AC.
  c = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values above 0x10FFFF. C0 80, for example, decodes to
  // 0, which is below the two-byte minimum of 0x80.
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  at += static_cast<std::size_t>(extra) + 1;
  return true;
}


// Single-byte text as UTF-8 letters; ASCII only when the bytes are not valid UTF-8.
std::string AnsiCase(const std::string& s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    char32_t c = 0;
    // One invalid sequence discards everything mapped so far and redoes the whole text as ASCII,
    // so a result never mixes the two methods.
    if (!DecodeUtf8(s, at, c)) return AsciiCase(s, upper);
    // Built in a separate string because a mapped letter may need a different number of bytes than
    // the original.
    AppendUtf8(MapCase(c, upper), out);
  }
  return out;
}

// Works on single 16-bit units. Surrogates are skipped, so characters above 0xFFFF keep their
// case, and a mapping that needs more than 16 bits is dropped; the length stays the same.
std::u16string WideCase(std::u16string s, bool upper) {
  for (char16_t& c : s)
    if (c < 0xD800 || c > 0xDFFF) {
      const char32_t m = MapCase(c, upper);
      if (m < 0x10000) c = static_cast<char16_t>(m);
    }
  return s;
}

// ---- Character access ----

// The text variable of a character access: a "String" or a wide kind.
struct TextVar {
  // Points at the script variable's own storage, so writes through it change the variable. The
  // kind must match that storage, as Length() and the accessors choose their cast by it.
  void* data;
  BaseType kind;
  std::size_t Length() const {
    return IsWideKind(kind) ? As<WideString>(data).size() : As<ScriptString>(data).size();
  }
};

// The two flags say which families a native accepts: WSTRGET and WSTRSET allow wide text only. var
// is filled in only on success.
bool TextVarOf(const NativeCall& call, std::uint32_t i, bool allowNarrow, bool allowWide, TextVar& var) {
  const TPSValueRef v = call.Value(i);
  if (!v.type) return false;
  const BaseType kind = v.type->baseType();
  if (!((allowNarrow && kind == btString) || (allowWide && IsWideKind(kind)))) return false;
  var = {v.data, kind};
  return true;
}

// Index 0 is out of range, and an empty text has no valid index at all.
bool InRange(std::int64_t index, const TextVar& var) {
  return index >= 1 && static_cast<std::uint64_t>(index) <= var.Length();
}

// STRGET, STRGET2 and WSTRGET: (-1 result; -2 text, -3 index). Wide texts by code unit.
NativeRoutine CharGetter(bool narrow, bool wide) {
  return [narrow, wide](NativeCall& call) {
    TextVar var{};
    if (!TextVarOf(call, 0, narrow, wide, var)) return false;
    const std::int64_t index = call.Param<std::int32_t>(1);
    if (!InRange(index, var)) return call.Fail(erCustomError, kOutOfStringRange);
    // The wide view is indexed from 0 and needs at - 1, while the ScriptString accessor is handed
    // the script's index as it is. Going through unsigned char keeps byte 0xE9 at 233 instead of a
    // negative number.
    const auto at = static_cast<std::size_t>(index);
    if (IsWideKind(var.kind)) call.Result(static_cast<std::uint32_t>(As<WideString>(var.data).view()[at - 1]));
    else call.Result(static_cast<std::uint32_t>(static_cast<unsigned char>(As<ScriptString>(var.data).At(at))));
    return true;
  };
}

// STRSET and WSTRSET: (-1 character, -2 index, -3 var text).
NativeRoutine CharSetter(bool narrow, bool wide) {
  return [narrow, wide](NativeCall& call) {
    TextVar var{};
    // The setter's text is its third parameter, whereas the getter's is its first.
    if (!TextVarOf(call, 2, narrow, wide, var)) return false;
    const std::int64_t index = call.Param<std::int32_t>(1);
    if (!InRange(index, var)) return call.Fail(erCustomError, kOutOfStringRange);
    const auto at = static_cast<std::size_t>(index);
    if (IsWideKind(var.kind)) {
      const WideString c = call.Param<WideString>(0);
      // The wide character arrives as a string: its first unit is stored, or #0 when it is empty.
      As<WideString>(var.data).MutableData()[at - 1] = c.empty() ? u'\0' : c.view()[0];
    } else {
      // Only the low byte of the number is kept, so 321 stores 65, the letter "A".
      As<ScriptString>(var.data).SetAt(at, static_cast<char>(call.Param<std::uint32_t>(0)));
    }
    return true;
  };
}

// ---- Numbers as text ----

bool IntegerText(std::string_view text, std::int64_t& value) { return TextToInt64(text, value); }

bool Int32Text(std::string_view text, std::int32_t& value) {
  std::int64_t v = 0;
  // Parsing in 64 bits first lets 2147483648 be read and then rejected instead of wrapping. value
  // is left alone on failure.
  if (!IntegerText(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

template <typename C>
std::basic_string<C> Padded(std::basic_string<C> s, std::int64_t n, C fill, bool left) {
  // Text already wide enough comes back whole, never cut; a zero or negative n therefore changes
  // nothing.
  if (static_cast<std::int64_t>(s.size()) >= n) return s;
  const auto missing = static_cast<std::size_t>(n - static_cast<std::int64_t>(s.size()));
  // Left padding goes before the whole text, sign included: "-5" padded with zeros to 4 becomes
  // "00-5".
  if (left) s.insert(0, missing, fill);
  else s.append(missing, fill);
  return s;
}

NativeRoutine Pad(char fill, bool left) {
  return [fill, left](NativeCall& call) {
    const std::int64_t n = call.Param<std::int32_t>(1);
    return ByFamily(call, 0, [&]<typename C>() {
      // The budget is asked for the full width n, even if the text is already that long.
      if (!TextFits(call, n, sizeof(C))) return false;
      ResultText<C>(call, Padded<C>(ParamText<C>(call, 0), n, static_cast<C>(fill), left));
      return true;
    });
  };
}

// Byte strings change only their ASCII letters here; wide strings use the locale's mapping for
// other letters too.
NativeRoutine CaseOf(bool upper) {
  return [upper](NativeCall& call) {
    if (IsWideKind(call.Kind(0))) call.Result(WideString(WideCase(ParamText<char16_t>(call, 0), upper)));
    else call.Result(ScriptString(AsciiCase(ParamText<char>(call, 0), upper)));
    return true;
  };
}

}  // namespace

// The longest value, -9223372036854775808, takes 20 characters, so the buffer always suffices.
// to_chars writes no terminator, hence the explicit length.
ScriptString DecimalString(std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return ScriptString(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

std::int32_t TextPos(std::string_view sub, std::string_view text) { return PosOf<char>(sub, text); }

std::string_view TextCopy(std::string_view text, std::int64_t from, std::int64_t count) {
  return CopyText<char>(text, from, count);
}

void RegisterStringBuiltins(TPSExec& exec) {
  BindBuiltin(exec, "INTTOSTR", DecimalText);
  exec.MarkIntrinsic("INTTOSTR", NativeIntrinsic::IntToStr);
  BindBuiltin(exec, "INT64TOSTR", DecimalText);
  exec.MarkIntrinsic("INT64TOSTR", NativeIntrinsic::IntToStr);
  BindBuiltin(exec, "STRTOINT", [](NativeCall& call) {
    std::int32_t v = -1;
    // Unreadable text and numbers beyond 32 bits both give -1, which a script cannot tell from the
    // text "-1"; STRTOINTDEF lets it choose the fallback.
    if (!Int32Text(call.Param<ScriptString>(0).view(), v)) v = -1;
    call.Result(v);
    return true;
  });
  BindBuiltin(exec, "STRTOINTDEF", [](NativeCall& call) {
    std::int32_t v = 0;
    if (!Int32Text(call.Param<ScriptString>(0).view(), v)) v = call.Param<std::int32_t>(1);
    call.Result(v);
    return true;
  });
  BindBuiltin(exec, "STRTOINT64", [](NativeCall& call) {
    const ScriptString text = call.Param<ScriptString>(0);
    std::int64_t v = 0;
    // This conversion reports bad text by a C++ exception that quotes the input, where
    // STRTOINT64DEF returns its second parameter.
    if (!IntegerText(text.view(), v)) throw Exception("'" + text.str() + "' is not a valid integer value");
    call.Result(v);
    return true;
  });
  BindBuiltin(exec, "STRTOINT64DEF", [](NativeCall& call) {
    std::int64_t v = 0;
    if (!IntegerText(call.Param<ScriptString>(0).view(), v)) v = call.Param<std::int64_t>(1);
    call.Result(v);
    return true;
  });
  BindBuiltin(exec, "POS", [](NativeCall& call) {
    return ByFamily(call, 0, [&]<typename C>() {
      // Both locals hold their string values while PosOf searches, so the views stay valid without
      // copying characters.
      const auto sub = ParamView<C>(call, 0), text = ParamView<C>(call, 1);
      call.Result(PosOf<C>(sub.view(), text.view()));
      return true;
    });
  });
  exec.MarkIntrinsic("POS", NativeIntrinsic::Pos);
  BindBuiltin(exec, "COPY", [](NativeCall& call) {
    return ByFamily(call, 0, [&]<typename C>() {
      const auto text = ParamView<C>(call, 0);
      ResultText<C>(call, CopyText<C>(text.view(), call.Param<std::int32_t>(1), call.Param<std::int32_t>(2)));
      return true;
    });
  });
  exec.MarkIntrinsic("COPY", NativeIntrinsic::Copy);
  BindBuiltin(exec, "DELETE", [](NativeCall& call) {
    TextVar var{};
    // Only the kind check matters here; the text is read again below in its own family.
    if (!TextVarOf(call, 0, true, true, var)) return false;
    const std::int64_t from = call.Param<std::int32_t>(1), count = call.Param<std::int32_t>(2);
    return ByFamily(call, 0, [&]<typename C>() {
      auto s = ParamText<C>(call, 0);
      const auto length = static_cast<std::int64_t>(s.size());
      // A start outside the text leaves the variable as it was and still succeeds; COPY would move
      // a start below 1 up to 1.
      if (from < 1 || from > length || count <= 0) return true;
      s.erase(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(std::min(count, length - from + 1)));
      call.SetParam(0, std::conditional_t<std::is_same_v<C, char>, ScriptString, WideString>(s));
      return true;
    });
  });
  BindBuiltin(exec, "INSERT", [](NativeCall& call) {
    TextVar var{};
    if (!TextVarOf(call, 1, true, true, var)) return false;
    std::int64_t at = call.Param<std::int32_t>(2);
    // The target, parameter 1, decides the family, and the inserted source is read as that family.
    return ByFamily(call, 1, [&]<typename C>() {
      auto s = ParamText<C>(call, 1);
      const auto source = ParamText<C>(call, 0);
      if (!TextFits(call, static_cast<std::int64_t>(s.size() + source.size()), sizeof(C))) return false;
      // An out-of-range position moves to the nearest end: for "abc", 0 inserts at the front and
      // 99 becomes 4, which appends.
      at = std::clamp<std::int64_t>(at, 1, static_cast<std::int64_t>(s.size()) + 1);
      s.insert(static_cast<std::size_t>(at - 1), source);
      call.SetParam(1, std::conditional_t<std::is_same_v<C, char>, ScriptString, WideString>(s));
      return true;
    });
  });
  BindBuiltin(exec, "STRGET", CharGetter(true, true));
  BindBuiltin(exec, "STRGET2", CharGetter(true, true));
  BindBuiltin(exec, "STRSET", CharSetter(true, true));
  BindBuiltin(exec, "WSTRGET", CharGetter(false, true));
  BindBuiltin(exec, "WSTRSET", CharSetter(false, true));
  BindBuiltin(exec, "UPPERCASE", CaseOf(true));
  BindBuiltin(exec, "LOWERCASE", CaseOf(false));
  // The ANSI pair reads and returns byte strings, mapping letters beyond ASCII when the bytes are
  // valid UTF-8.
  BindBuiltin(exec, "ANSIUPPERCASE", [](NativeCall& call) {
    call.Result(ScriptString(AnsiCase(ParamText<char>(call, 0), true)));
    return true;
  });
  BindBuiltin(exec, "ANSILOWERCASE", [](NativeCall& call) {
    call.Result(ScriptString(AnsiCase(ParamText<char>(call, 0), false)));
    return true;
  });
  BindBuiltin(exec, "TRIM", [](NativeCall& call) {
    return ByFamily(call, 0, [&]<typename C>() {
      const auto text = ParamView<C>(call, 0);
      ResultText<C>(call, TrimText<C>(text.view()));
      return true;
    });
  });
  BindBuiltin(exec, "PADL", Pad(' ', true));
  BindBuiltin(exec, "PADZ", Pad('0', true));
  BindBuiltin(exec, "PADR", Pad(' ', false));
  const NativeRoutine replicate = [](NativeCall& call) {
    const std::int64_t count = call.Param<std::int32_t>(1);
    if (!TextFits(call, count, 1)) return false;
    // Testing count first keeps a negative number from becoming a huge size_t. The fill character
    // is the low byte of parameter 0.
    call.Result(count <= 0 ? ScriptString() : ScriptString(static_cast<std::size_t>(count),
                                                           static_cast<char>(call.Param<std::uint32_t>(0))));
    return true;
  };
  BindBuiltin(exec, "REPLICATE", replicate);
  BindBuiltin(exec, "STRINGOFCHAR", replicate);
}

}  // namespace brn
