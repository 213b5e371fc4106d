/*
 * Keeps one process-wide pointer to the installed please-wait box. InstalledPleaseWait installs
 * itself and puts back the box it replaced, so installations nest. ScopedPleaseWait shows
 * whichever box was installed when it was created.
 */
#include "companion/PleaseWait.h"

namespace kivo::companion {

namespace {
PleaseWaitBox* gPleaseWaitBox = nullptr;
}  // namespace

PleaseWaitBox* SetPleaseWaitBox(PleaseWaitBox* box) {
  PleaseWaitBox* previous = gPleaseWaitBox;
  gPleaseWaitBox = box;
  return previous;
}

InstalledPleaseWait::InstalledPleaseWait() : previous_(SetPleaseWaitBox(this)) {}

InstalledPleaseWait::~InstalledPleaseWait() { SetPleaseWaitBox(previous_); }

void InstalledPleaseWait::Show(const std::string& caption, const std::string& text) {
  shown_ = kivo::ShowPleaseWait(caption, text);
}

void InstalledPleaseWait::Close() { shown_.reset(); }

// The box is captured once, so the same box that was shown is the one closed, even if another is
// installed meanwhile.
ScopedPleaseWait::ScopedPleaseWait(const std::string& caption, const std::string& text) : box_(gPleaseWaitBox) {
  if (box_ != nullptr) box_->Show(caption, text);
}

ScopedPleaseWait::~ScopedPleaseWait() {
  if (box_ != nullptr) box_->Close();
}

}  // namespace kivo::companion
