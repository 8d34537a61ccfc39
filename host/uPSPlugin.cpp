/*
 * Ties plugins to the facades that list them: filling an item makes the owning facade watch the
 * plugin, and a dying plugin reports to its registered facades.
 */
#include "host/uPSPlugin.h"

#include <algorithm>

#include "host/uPSComponent.h"

namespace brn {

TPSPlugin::~TPSPlugin() {
  // The facades remove their items and stop watching; copy first, the list changes under us.
  const auto observers = observers_;
  for (TPSScript* facade : observers) facade->PluginDestroyed(this);
}

void TPSPlugin::FreeNotification(TPSScript* facade) {
  // A facade registering twice is still told only once.
  if (std::find(observers_.begin(), observers_.end(), facade) == observers_.end())
    observers_.push_back(facade);
}

void TPSPlugin::RemoveFreeNotification(TPSScript* facade) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), facade), observers_.end());
}

void TPSCustomPlugin::CompOnUses(TPSScript& sender) {
  // Calling an empty std::function would throw std::bad_function_call, hence the test here and in
  // the steps below.
  if (OnCompOnUses) OnCompOnUses(sender);
}
void TPSCustomPlugin::ExecOnUses(TPSScript& sender) {
  if (OnExecOnUses) OnExecOnUses(sender);
}
void TPSCustomPlugin::CompileImport1(TPSScript& sender) {
  if (OnCompileImport1) OnCompileImport1(sender);
}
void TPSCustomPlugin::CompileImport2(TPSScript& sender) {
  if (OnCompileImport2) OnCompileImport2(sender);
}
void TPSCustomPlugin::ExecImport1(TPSScript& sender, TPSRuntimeClassImporter& x) {
  if (OnExecImport1) OnExecImport1(sender, x);
}
void TPSCustomPlugin::ExecImport2(TPSScript& sender, TPSRuntimeClassImporter& x) {
  if (OnExecImport2) OnExecImport2(sender, x);
}

void TPSPluginItem::SetPlugin(TPSPlugin* plugin) {
  plugin_ = plugin;
  // Null just empties the item, which ForEachPlugin then skips.
  if (plugin) collection_.Owner().WatchPlugin(plugin);
}

std::string TPSPluginItem::DisplayName() const { return plugin_ ? plugin_->Name() : "<nil>"; }

TPSPluginItem& TPSPlugins::Add(TPSPlugin* plugin) {
  // Each item is allocated separately, so the returned reference survives growth of items_, until
  // Delete or Clear.
  items_.push_back(std::make_unique<TPSPluginItem>(*this));
  items_.back()->SetPlugin(plugin);
  return *items_.back();
}

void TPSPlugins::Delete(std::size_t index) {
  // With three items, Delete(3) does nothing, while Delete(1) moves the last item to index 1.
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace brn
