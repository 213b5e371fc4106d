#include "editor/gui/MaskedText.h"

namespace kivo {

std::string MaskedEditValue(const QLineEdit& edit) {
  std::string text = MaskedEditText(edit);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace kivo
