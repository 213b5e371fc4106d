/*
 * Builds a manual-page address by percent-encoding a look-up text and putting it into the InfoURL
 * pattern, then passes the address to the opener. Open calls EncodeLookupText, then BuildAddress,
 * then the opener. Any failure clears Ok, and every later Open returns false at once.
 */
#include "editor/EManuals.h"

namespace kivo::editor {
namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only text is lower-cased, so prefix must already be in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string EManuals::EncodeLookupText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      encoded += '+';
    } else if (IsAsciiAlnum(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      // The high nibble comes first, then the low one: "/" (0x2F) becomes "%2F".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

std::optional<std::string> EManuals::BuildAddress(std::string_view pattern, std::string_view encoded) {
  std::string address;
  int conversions = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      address += pattern[i];
      continue;
    }
    if (i + 1 >= pattern.size()) return std::nullopt;
    const char next = pattern[++i];
    if (next == '%') {
      address += '%';
    } else if (next == 's') {
      if (++conversions > 1) return std::nullopt;
      address += encoded;
    } else {
      return std::nullopt;
    }
    // Checked after each conversion so that a long text stops the build early. The check after the
    // loop covers plain characters that follow the last "%".
    if (address.size() > kAddressLimit) return std::nullopt;
  }
  if (conversions != 1 || address.size() > kAddressLimit) return std::nullopt;
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return std::nullopt;
  return address;
}

bool EManuals::Open(const std::string& text) {
  if (!Ok) return false;
  if (!opener_ || InfoURL.empty()) {
    Ok = false;
    return false;
  }
  const auto address = BuildAddress(InfoURL, EncodeLookupText(text));
  if (!address || !opener_(*address)) Ok = false;
  return Ok;
}

}  // namespace kivo::editor
