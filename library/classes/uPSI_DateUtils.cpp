/*
 * Gives scripts the date and time functions through one table that serves both compiling and
 * running. On the compile side, TDateTime is added first and then the declaration text of every
 * row; on the execution side, the same rows are registered under their upper-case names. When a
 * script calls one, a NativeCall is built from the row's result flag and parameter count, and the
 * row's routine reads its arguments from it by position and stores the result. A row's text, flag,
 * count and positions must therefore agree, because nothing here checks them against each other.
 */
#include "library/classes/uPSI_DateUtils.h"

#include "engine/compiler/uPSCompiler.h"
#include "engine/runtime/native_call.h"
#include "host/uPSComponent.h"
#include "platform/rtl/date_time.h"

namespace brn {
namespace {

// The count covers every name in a grouped declaration and includes var parameters but not the
// result. TryEncodeDate has Year, Month, Day and Date, so its count is 4 and Date is at position
// 3.
struct DateFunction {
  const char* decl;  // as declared to the compiler
  const char* name;  // the upper-case name the executor binds
  bool hasResult;
  std::uint32_t paramCount;
  // A plain function pointer, so the lambdas in the table must capture nothing; that also lets the
  // table be constexpr.
  bool (*routine)(NativeCall& call);
};

// Script Words are read as 32-bit integers and passed on as int, without being narrowed to 16
// bits.
int WordParam(NativeCall& call, std::uint32_t i) { return call.Param<std::int32_t>(i); }

// Stores the result and reports success in one expression. T decides the type stored, which is why
// DayOfWeek names std::int32_t explicitly and text is wrapped in ScriptString.
template <typename T>
bool Returns(NativeCall& call, const T& value) {
  call.Result(value);
  return true;
}

// In declaration order.
constexpr DateFunction kFunctions[] = {
    {"function EncodeDate(Year, Month, Day: Word): TDateTime;", "ENCODEDATE", true, 3,
     [](NativeCall& c) { return Returns(c, EncodeDate(WordParam(c, 0), WordParam(c, 1), WordParam(c, 2))); }},
    {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;", "ENCODETIME", true, 4,
     [](NativeCall& c) {
       return Returns(c, EncodeTime(WordParam(c, 0), WordParam(c, 1), WordParam(c, 2), WordParam(c, 3)));
     }},
    {"function TryEncodeDate(Year, Month, Day: Word; var Date: TDateTime): Boolean;", "TRYENCODEDATE", true, 4,
     [](NativeCall& c) {
       TDateTime value = 0;
       const bool ok = TryEncodeDate(WordParam(c, 0), WordParam(c, 1), WordParam(c, 2), value);
       // The var parameter is written on success alone, so after a False result the script's
       // variable keeps its earlier value.
       if (ok) c.SetParam(3, value);
       return Returns(c, ok);
     }},
    {"function TryEncodeTime(Hour, Min, Sec, MSec: Word; var Time: TDateTime): Boolean;", "TRYENCODETIME", true, 5,
     [](NativeCall& c) {
       TDateTime value = 0;
       const bool ok = TryEncodeTime(WordParam(c, 0), WordParam(c, 1), WordParam(c, 2), WordParam(c, 3), value);
       // The same rule as in TryEncodeDate, with the var parameter one place later because there
       // are four inputs.
       if (ok) c.SetParam(4, value);
       return Returns(c, ok);
     }},
    {"procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);", "DECODEDATE", false, 4,
     [](NativeCall& c) {
       int year = 0, month = 0, day = 0;
       DecodeDate(c.Param<double>(0), year, month, day);
       // Position 0 is the input, so the outputs start at 1. The explicit type matches how
       // WordParam reads Words.
       c.SetParam<std::int32_t>(1, year);
       c.SetParam<std::int32_t>(2, month);
       c.SetParam<std::int32_t>(3, day);
       return true;
     }},
    {"procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);", "DECODETIME", false, 5,
     [](NativeCall& c) {
       int hour = 0, min = 0, sec = 0, msec = 0;
       DecodeTime(c.Param<double>(0), hour, min, sec, msec);
       // Four outputs follow the input, at positions 1 to 4, which makes the row's count 5.
       c.SetParam<std::int32_t>(1, hour);
       c.SetParam<std::int32_t>(2, min);
       c.SetParam<std::int32_t>(3, sec);
       c.SetParam<std::int32_t>(4, msec);
       return true;
     }},
    {"function DayOfWeek(const DateTime: TDateTime): Word;", "DAYOFWEEK", true, 1,
     [](NativeCall& c) { return Returns<std::int32_t>(c, DayOfWeek(c.Param<double>(0))); }},
    {"function Date: TDateTime;", "DATE", true, 0, [](NativeCall& c) { return Returns(c, Date()); }},
    {"function Time: TDateTime;", "TIME", true, 0, [](NativeCall& c) { return Returns(c, Time()); }},
    {"function Now: TDateTime;", "NOW", true, 0, [](NativeCall& c) { return Returns(c, Now()); }},
    {"function DateTimeToUnix(D: TDateTime): Int64;", "DATETIMETOUNIX", true, 1,
     [](NativeCall& c) { return Returns(c, DateTimeToUnix(c.Param<double>(0))); }},
    {"function UnixToDateTime(U: Int64): TDateTime;", "UNIXTODATETIME", true, 1,
     [](NativeCall& c) { return Returns(c, UnixToDateTime(c.Param<std::int64_t>(0))); }},
    {"function DateToStr(D: TDateTime): String;", "DATETOSTR", true, 1,
     [](NativeCall& c) { return Returns(c, ScriptString(DateToStr(c.Param<double>(0)))); }},
    {"function StrToDate(const s: String): TDateTime;", "STRTODATE", true, 1,
     [](NativeCall& c) { return Returns(c, StrToDate(c.Param<ScriptString>(0).view())); }},
    {"function FormatDateTime(const fmt: String; D: TDateTime): String;", "FORMATDATETIME", true, 2,
     [](NativeCall& c) {
       return Returns(c, ScriptString(FormatDateTime(c.Param<ScriptString>(0).view(), c.Param<double>(1))));
     }},
};

}  // namespace

void TPSImport_DateUtils::CompOnUses(TPSScript& sender) {
  TPSPascalCompiler* compiler = sender.Comp().Compiler();
  // Without a compiler there is nothing to declare to, so the step ends quietly.
  if (!compiler) return;
  // A type of its own, not an alias of Double, so that its name reaches the compiled program.
  TPSType* dateTime = compiler->AddType("TDateTime", btDouble);
  dateTime->exportName = true;
  // Runs after TDateTime exists, because the declarations name that type.
  for (const DateFunction& f : kFunctions) compiler->AddDelphiFunction(f.decl);
}

void TPSImport_DateUtils::ExecOnUses(TPSScript& sender) {
  for (const DateFunction& f : kFunctions) {
    // The row is captured by value, so the registered closure carries its own copy for as long as
    // the executor keeps it.
    sender.Exec().RegisterNativeCall(f.name, [f](TPSExec& exec, TPSStack& stack) {
      // A new NativeCall is made for each call, so no state passes from one call to the next.
      NativeCall call(exec, stack, f.hasResult, f.paramCount);
      return f.routine(call);
    });
  }
}

}  // namespace brn
