#pragma once
// The catalogue's date texts, in the process's format settings.
namespace brn {

class NativeCall;

bool Native_DateTimeToStr(NativeCall& call);
bool Native_TimeToStr(NativeCall& call);
bool Native_DateToStr(NativeCall& call);
// fileLog: one time-stamped line appended to a text file.
bool Native_fileLog(NativeCall& call);

}  // namespace brn
