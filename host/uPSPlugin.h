#pragma once
// Plugins carry the script-visible class library into a facade. A facade asks every plugin of its
// list, in list order, to act in six steps: two while the executor is prepared, four while the
// compiler declares the SYSTEM unit. Empty list items are skipped everywhere.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brn {

class TPSScript;
class TPSRuntimeClassImporter;

class TPSPlugin {
 public:
  explicit TPSPlugin(std::string name = {}) : name_(std::move(name)) {}
  TPSPlugin(const TPSPlugin&) = delete;
  TPSPlugin& operator=(const TPSPlugin&) = delete;
  // Tells every facade that listed this plugin, so that they drop their items for it.
  virtual ~TPSPlugin();

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  virtual void CompOnUses(TPSScript& /*sender*/) {}
  virtual void ExecOnUses(TPSScript& /*sender*/) {}
  virtual void CompileImport1(TPSScript& /*sender*/) {}
  virtual void CompileImport2(TPSScript& /*sender*/) {}
  virtual void ExecImport1(TPSScript& /*sender*/, TPSRuntimeClassImporter& /*x*/) {}
  virtual void ExecImport2(TPSScript& /*sender*/, TPSRuntimeClassImporter& /*x*/) {}

  // Free notification: the facade is told when this plugin is destroyed.
  void FreeNotification(TPSScript* facade);
  void RemoveFreeNotification(TPSScript* facade);

 private:
  std::string name_;
  std::vector<TPSScript*> observers_;
};

// A plugin whose steps fire events; a step with no event does nothing.
class TPSCustomPlugin : public TPSPlugin {
 public:
  using TPSEvent = std::function<void(TPSScript& sender)>;
  using TPSOnExecImportEvent = std::function<void(TPSScript& sender, TPSRuntimeClassImporter& x)>;

  using TPSPlugin::TPSPlugin;

  TPSEvent OnCompOnUses, OnExecOnUses, OnCompileImport1, OnCompileImport2;
  TPSOnExecImportEvent OnExecImport1, OnExecImport2;

  void CompOnUses(TPSScript& sender) override;
  void ExecOnUses(TPSScript& sender) override;
  void CompileImport1(TPSScript& sender) override;
  void CompileImport2(TPSScript& sender) override;
  void ExecImport1(TPSScript& sender, TPSRuntimeClassImporter& x) override;
  void ExecImport2(TPSScript& sender, TPSRuntimeClassImporter& x) override;
};

class TPSPlugins;

class TPSPluginItem {
 public:
  explicit TPSPluginItem(TPSPlugins& collection) : collection_(collection) {}
  TPSPlugin* Plugin() const { return plugin_; }
  // Stores the plugin and asks it to notify the owning facade when it is destroyed.
  void SetPlugin(TPSPlugin* plugin);
  // The plugin's name, or "<nil>" when the item holds no plugin.
  std::string DisplayName() const;
  void Assign(const TPSPluginItem& source) { SetPlugin(source.plugin_); }

 private:
  TPSPlugins& collection_;
  TPSPlugin* plugin_ = nullptr;
};

class TPSPlugins {
 public:
  explicit TPSPlugins(TPSScript& owner) : owner_(owner) {}
  TPSScript& Owner() const { return owner_; }

  TPSPluginItem& Add(TPSPlugin* plugin = nullptr);
  std::size_t Count() const { return items_.size(); }
  TPSPluginItem& Item(std::size_t index) { return *items_.at(index); }
  void Delete(std::size_t index);
  void Clear() { items_.clear(); }

  // Calls step for every non-empty item, in list order.
  template <class Step>
  void ForEachPlugin(Step&& step) {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (TPSPlugin* plugin = items_[i]->Plugin()) step(*plugin);
  }

 private:
  TPSScript& owner_;
  std::vector<std::unique_ptr<TPSPluginItem>> items_;
};

}  // namespace brn
