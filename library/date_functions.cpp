/*
 * Turns a script's date number into text through the run-time library's routines and hands it back
 * as a script string; the log routine stamps its line with the current time instead.
 */
#include "library/date_functions.h"

#include "engine/runtime/native_call.h"
#include "library/file_functions.h"
#include "platform/rtl/date_time.h"

namespace brn {

bool Native_DateTimeToStr(NativeCall& call) {
  call.Result(ScriptString(DateTimeToStr(call.Param<double>(0))));
  return true;
}

bool Native_TimeToStr(NativeCall& call) {
  call.Result(ScriptString(TimeToStr(call.Param<double>(0))));
  return true;
}

bool Native_DateToStr(NativeCall& call) {
  call.Result(ScriptString(DateToStr(call.Param<double>(0))));
  return true;
}

// Parameter 0 names the file, parameter 1 is the entry.
bool Native_fileLog(NativeCall& call) {
  files::FileLog(call.Param<ScriptString>(0).view(), DateTimeToStr(Now()), call.Param<ScriptString>(1).view());
  return true;
}

}  // namespace brn
