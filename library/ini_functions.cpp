#include "library/ini_functions.h"

#include "library/uBigIni.h"

namespace brn {
namespace {

std::string Text(const NativeCall& call, std::uint32_t i) { return call.Param<ScriptString>(i).str(); }

}  // namespace

bool iniReadString(NativeCall& call) {
  TBigIniFile ini(Text(call, 0));
  call.Result(ScriptString(ini.ReadString(Text(call, 1), Text(call, 2), Text(call, 3))));
  return true;
}

bool iniWriteString(NativeCall& call) {
  TBigIniFile ini(Text(call, 0));
  ini.WriteString(Text(call, 1), Text(call, 2), Text(call, 3));
  ini.UpdateFile();
  return true;
}

bool iniReadInteger(NativeCall& call) {
  TBigIniFile ini(Text(call, 0));
  call.Result(ini.ReadInteger(Text(call, 1), Text(call, 2), call.Param<std::int32_t>(3)));
  return true;
}

bool iniWriteInteger(NativeCall& call) {
  TBigIniFile ini(Text(call, 0));
  ini.WriteInteger(Text(call, 1), Text(call, 2), call.Param<std::int32_t>(3));
  ini.UpdateFile();
  return true;
}

}  // namespace brn
