#pragma once
// The coding-manual opener: turns a look-up text into the address of a page
// of the on-line coding manuals, built from the address pattern InfoURL, and
// hands the address to the desktop, which shows it in the user's browser.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::editor {

class EManuals {
 public:
  // Hands an address to the desktop's "open"; true when it was taken.
  using Opener = std::function<bool(const std::string& address)>;

  // The longest address that is opened.
  static constexpr std::size_t kAddressLimit = 999;

  explicit EManuals(Opener opener) : opener_(std::move(opener)) {}

  // The address pattern: one "%s" where the encoded look-up text goes, "%%"
  // for a "%"; empty when the setting is missing.
  std::string InfoURL;
  // Look-ups are possible. Once a look-up failed it stays false for the
  // object's life.
  bool Ok = true;

  // Opens the manual page for text; Ok afterwards. A missing pattern or
  // opener, a pattern that is not usable (see BuildAddress) and an address
  // the desktop refused turn Ok off without a message.
  bool Open(const std::string& text);

  // A blank becomes "+", ASCII letters and digits stay, every other byte
  // becomes "%" and its value in two capital hexadecimal digits.
  static std::string EncodeLookupText(std::string_view text);
  // pattern with encoded in the place of its "%s" and "%%" as "%". nullopt
  // when the pattern holds no "%s", more than one, any other "%", or when
  // the address is longer than kAddressLimit or is no http or https
  // address.
  static std::optional<std::string> BuildAddress(std::string_view pattern, std::string_view encoded);

 private:
  Opener opener_;
};

}  // namespace kivo::editor
