/*
 * Serves each INI routine with its own short-lived TBigIniFile on the file named by parameter 0.
 * The writing routines must call UpdateFile after their change, before the object goes out of
 * scope. The list routines resolve the list object first, so a wrong list ends the call before the
 * file is opened.
 */
#include "library/ini_functions.h"

#include "library/uBigIni.h"
#include "platform/classes/strings.h"

namespace brn {
namespace {

std::string Text(const NativeCall& call, std::uint32_t i) { return call.Param<ScriptString>(i).str(); }

// The string list of parameter i, or null after raising the script error.
TStrings* ListParam(NativeCall& call, std::uint32_t i) {
  const TPSValueRef v = call.Value(i);
  // A parameter of class type holds the handle in its own data; any other type is read as a 32-bit
  // number and taken as the handle.
  const ObjectHandle handle =
      v.type && v.type->baseType() == btClass ? As<ObjectHandle>(v.data) : call.Param<std::uint32_t>(i);
  TObject* object = call.Exec().ObjectOf(handle);  // a freed object has raised already
  if (!object) {
    // Only nil is reported here; a second error for a freed object would be one too many.
    if (handle == kNilHandle) call.Fail(erNullPointerException);
    return nullptr;
  }
  auto* list = dynamic_cast<TStrings*>(object);
  if (!list) call.Fail(ErTypeMismatch);
  return list;
}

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

bool iniWriteList(NativeCall& call) {
  TStrings* list = ListParam(call, 2);
  if (!list) return false;
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(list->Count()));
  // Copied out first, because WriteList takes plain strings, not script strings.
  for (std::int32_t i = 0; i < list->Count(); ++i) lines.push_back(list->Get(i).str());
  TBigIniFile ini(Text(call, 0));
  ini.WriteList(Text(call, 1), lines);
  ini.UpdateFile();
  return true;
}

bool iniReadList(NativeCall& call) {
  TStrings* list = ListParam(call, 3);
  if (!list) return false;
  std::vector<std::string> lines;
  {
    // The inner scope ends the INI object's life before the list is changed; only the lines read
    // are carried over.
    TBigIniFile ini(Text(call, 0));
    ini.ReadList(Text(call, 1), lines, Text(call, 2));
  }
  // The lines are added after those the list already holds; nothing is cleared.
  list->BeginUpdate();
  try {
    for (const std::string& line : lines) list->Add(ScriptString(line));
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, also when Add throws; otherwise the list would stay in
    // its updating state.
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
  return true;
}

}  // namespace brn
