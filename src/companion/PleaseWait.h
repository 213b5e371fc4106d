#pragma once
// The please-wait box of the companion access: shown, without waiting, while
// a table is reopened in a long piece of work that processes no window
// messages, and closed when the work is done.
//
// The box is reached through a hook that the program installs (nothing is
// shown while none is installed), so that the companion access stays free of
// windows and tests can watch the box.
#include <memory>
#include <string>

#include "shared/UserInterface.h"

namespace kivo::companion {

class PleaseWaitBox {
 public:
  virtual ~PleaseWaitBox() = default;
  // Shows the box modeless with its caption and text and returns at once.
  virtual void Show(const std::string& caption, const std::string& text) = 0;
  // Closes the box shown last.
  virtual void Close() = 0;
};

// Installs box (nullptr: none) and returns the one it replaced. The caller
// keeps ownership.
PleaseWaitBox* SetPleaseWaitBox(PleaseWaitBox* box);

// The box of the user interface in use (the program's please-wait window),
// installed for the lifetime of the object.
class InstalledPleaseWait : public PleaseWaitBox {
 public:
  InstalledPleaseWait();
  ~InstalledPleaseWait() override;
  InstalledPleaseWait(const InstalledPleaseWait&) = delete;
  InstalledPleaseWait& operator=(const InstalledPleaseWait&) = delete;

  void Show(const std::string& caption, const std::string& text) override;
  void Close() override;

 private:
  PleaseWaitBox* previous_;
  std::unique_ptr<kivo::PleaseWaitBox> shown_;
};

// Shows the installed box for the lifetime of the object and closes it on
// every way out.
class ScopedPleaseWait {
 public:
  ScopedPleaseWait(const std::string& caption, const std::string& text);
  ~ScopedPleaseWait();
  ScopedPleaseWait(const ScopedPleaseWait&) = delete;
  ScopedPleaseWait& operator=(const ScopedPleaseWait&) = delete;

 private:
  PleaseWaitBox* box_;
};

}  // namespace kivo::companion
