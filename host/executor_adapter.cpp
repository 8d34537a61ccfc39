/*
 * Translates between the facade's port types and the executor: hooks lose the executor argument,
 * an error's position becomes a TPSErrorLocation, and an object becomes the handle that scripts
 * store.
 */
#include "host/executor_adapter.h"

#include "platform/classes/object_handles.h"

namespace brn {

void ExecutorAdapter::SetOnStep(std::function<void()> hook) {
  if (!hook) {
    exec_->OnStep = nullptr;
    return;
  }
  exec_->OnStep = [hook = std::move(hook)](TPSExec&) { hook(); };
}

void ExecutorAdapter::SetNotificationVariantHooks(std::function<void(std::string_view, Variant&)> read,
                                                  std::function<void(std::string_view, const Variant&)> write) {
  // The lambda is installed even for an empty hook, so the test inside it keeps an unset hook from
  // throwing; the value then stays as it was.
  exec_->OnGetNotifyVariant = [read = std::move(read)](TPSExec&, std::string_view name, Variant& value) {
    if (read) read(name, value);
  };
  exec_->OnSetNotifyVariant = [write = std::move(write)](TPSExec&, std::string_view name, const Variant& value) {
    if (write) write(name, value);
  };
}

bool ExecutorAdapter::ErrorLocation(TPSErrorLocation& where) const {
  TPSSourcePosition pos;
  // On false nothing has been written to where.
  if (!exec_->ErrorSourcePosition(pos)) return false;
  where.fileName = pos.FileName;
  where.row = pos.Row;
  where.col = pos.Col;
  const auto procNo = static_cast<std::uint32_t>(exec_->ErrorProcNo());
  where.inMainBlock = procNo == exec_->MainProcNo();
  where.routineName = where.inMainBlock ? std::string() : exec_->GetProcName(procNo);
  return true;
}

void ExecutorAdapter::SetObject(TPSVariable* var, TObject* instance) {
  if (!var || !var->FType) return;
  const ObjectHandle handle = instance ? instance->Handle() : kNilHandle;
  void* data = var->Data();
  const TPSTypeRec* type = var->FType;
  // A variable stored as a pointer refers to native data; a class variable takes the handle.
  if (type->baseType() == btPointer && !FollowPointer(data, type)) return;
  // The type is examined again because a followed pointer leads to the target's type. Types other
  // than a class or a 32-bit integer are left untouched.
  if (type->baseType() == btClass || type->baseType() == btU32 || type->baseType() == btS32)
    As<std::uint32_t>(data) = handle;
}

}  // namespace brn
