/*
 * Adapts the companion-record view to the editor's CompanionLookup interface by passing each call
 * straight to the owned view. Two queries read the view's main table and database context to tell
 * the editor whether the companion table is held by another program or why it could not be used.
 * The factory gives each editor its own lookup, built from the edited file's name and mode.
 */
#include "editor/SuperViewLookup.h"

namespace kivo::editor {

namespace {
// The database context's result when another program holds the table.
constexpr int kTableHeldElsewhere = 70;
}  // namespace

SuperViewLookup::SuperViewLookup(const std::string& fileName, TEditMode mode) : view_(fileName, mode) {}

bool SuperViewLookup::Open(const std::string& name, const std::string& folder) { return view_.Open(name, folder); }

void SuperViewLookup::Close() { view_.Close(); }

int SuperViewLookup::FindCertificate(const std::string& certificate) { return view_.FindCertificate(certificate); }

void SuperViewLookup::LoadDisplayFields() { view_.LoadDisplayFields(); }

void SuperViewLookup::SetNotFound() { view_.SetNotFound(); }

std::string SuperViewLookup::DbfName() const { return view_.DbfName; }

bool SuperViewLookup::DbfExists() const { return view_.DbfExists; }

bool SuperViewLookup::MainTableHeld() const {
  // True only when both the main table and the context exist and the context's error code is the
  // held-elsewhere value.
  return view_.MainFile && view_.Context && view_.Context->errorCode == kTableHeldElsewhere;
}

std::string SuperViewLookup::UnusableMainTable() const {
  // Empty when there is no main table, it is open, there is no context, or no error code was
  // recorded. Otherwise the table's path and the error code are turned into the message text.
  if (!view_.MainFile || view_.MainFile->IsOpen || !view_.Context || view_.Context->errorCode == 0) return {};
  return companion::UnusableTableText(view_.MainFile->FullPath, view_.Context->errorCode);
}

CompanionLookupFactory SuperViewLookupFactory() {
  return [](const std::string& fileName, TEditMode mode) -> std::unique_ptr<CompanionLookup> {
    return std::make_unique<SuperViewLookup>(fileName, mode);
  };
}

}  // namespace kivo::editor
