#pragma once
// The record editor's companion look-up over the companion-record view.
#include <memory>
#include <string>

#include "companion/SuperView.h"
#include "editor/EditorFiles.h"

namespace kivo::editor {

// Owns one companion-record view and answers the editor's calls with it.
// The editor's form reads the view's display strings and flags through
// View().
class SuperViewLookup : public CompanionLookup {
 public:
  SuperViewLookup(const std::string& fileName, TEditMode mode);

  bool Open(const std::string& name, const std::string& folder) override;
  void Close() override;
  int FindCertificate(const std::string& certificate) override;
  void LoadDisplayFields() override;
  void SetNotFound() override;
  std::string DbfName() const override;
  bool DbfExists() const override;
  bool MainTableHeld() const override;
  std::string UnusableMainTable() const override;

  companion::TSuperView& View() { return view_; }
  const companion::TSuperView& View() const { return view_; }

 private:
  companion::TSuperView view_;
};

// The factory that gives every editor a view over the companion tables.
CompanionLookupFactory SuperViewLookupFactory();

}  // namespace kivo::editor
