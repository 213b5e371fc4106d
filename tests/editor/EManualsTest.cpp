// The coding-manual opener: the encoding of the look-up text, the rules for
// the address pattern, and how a failed look-up turns the opener off.
#include "editor/EManuals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::editor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Letters and digits pass through unchanged, a blank becomes '+', and every other byte,
// punctuation included, becomes '%' with two upper-case hex digits.
TEST(EManualsTest, TheLookupTextIsEncodedByteByByte) {
  struct Case {
    std::string text;
    const char* encoded;
  } cases[] = {
      {"EAC:I219 J189", "EAC%3AI219+J189"},
      {"I219", "I219"},
      {"a-b.c_d~", "a%2Db%2Ec%5Fd%7E"},
      {"%&/?", "%25%26%2F%3F"},
      {"\xE9\x7F\x01", "%E9%7F%01"},
      {"  ", "++"},
      {"", ""},
  };
  // Streaming c.text names the input of any case that fails.
  for (const Case& c : cases) EXPECT_EQ(EManuals::EncodeLookupText(c.text), c.encoded) << c.text;
}

TEST(EManualsTest, ThePatternNeedsExactlyOneTextPlaceAndAWebAddress) {
  struct Case {
    std::string pattern;
    std::optional<std::string> address;
  } cases[] = {
      {"http://m.example/find?q=%s", "http://m.example/find?q=X%3A1"},
      {"HTTPS://m.example/%s/100%%", "HTTPS://m.example/X%3A1/100%"},
      {"http://m.example/", std::nullopt},          // no place for the text
      {"http://m.example/%s/%s", std::nullopt},     // two
      {"http://m.example/%d", std::nullopt},        // another conversion
      {"http://m.example/%s%n", std::nullopt},
      {"http://m.example/%s%", std::nullopt},       // a lone "%" at the end
      {"http://m.example/%5s", std::nullopt},
      {"file:///etc/%s", std::nullopt},             // not a web address
      {"%shttp://m.example/", std::nullopt},
      {"mailto:a@b.example?subject=%s", std::nullopt},
  };
  // Each case gets the same already-encoded text, so a good address shows it verbatim; "%%" comes
  // out as one "%", and the scheme is accepted in either letter case.
  for (const Case& c : cases) EXPECT_EQ(EManuals::BuildAddress(c.pattern, "X%3A1"), c.address) << c.pattern;
}

TEST(EManualsTest, TheAddressHoldsAtMost999Characters) {
  // 22 characters, less the two of "%s", leave 20 for the rest of the address.
  const std::string base = "http://m.example/?q=%s";  // 20 characters besides the text
  EXPECT_TRUE(EManuals::BuildAddress(base, std::string(979, 'A')).has_value());
  // 20 + 979 = 999, the largest length accepted; one more character of text gives 1000 and no
  // address.
  EXPECT_EQ(EManuals::BuildAddress(base, std::string(979, 'A'))->size(), 999u);
  EXPECT_FALSE(EManuals::BuildAddress(base, std::string(980, 'A')).has_value());
  // The pattern alone already gives 17 + 990 + 1 = 1008 characters, so even a one-character text
  // is refused.
  EXPECT_FALSE(EManuals::BuildAddress("http://m.example/" + std::string(990, 'a') + "%s", "A").has_value());
}

// Open builds the address and passes it to the callback; the callback's result becomes Open's
// result.
TEST(EManualsTest, OpenHandsTheAddressOverAndAFailureTurnsItOffForGood) {
  std::vector<std::string> opened;
  bool accept = true;
  EManuals manuals([&](const std::string& address) {
    opened.push_back(address);
    return accept;
  });
  manuals.InfoURL = "http://m.example/find?q=%s";
  EXPECT_TRUE(manuals.Open("EAC:I219 J189"));
  EXPECT_TRUE(manuals.Open("I10"));
  EXPECT_THAT(opened, ElementsAre("http://m.example/find?q=EAC%3AI219+J189", "http://m.example/find?q=I10"));

  // The desktop refuses: off, and later look-ups do nothing.
  accept = false;
  EXPECT_FALSE(manuals.Open("I10"));
  // The refusal clears Ok, and from then on Open returns false without calling the callback.
  EXPECT_FALSE(manuals.Ok);
  accept = true;
  EXPECT_FALSE(manuals.Open("I10"));
  // Two accepted opens plus the refused one; the open after the refusal added nothing.
  EXPECT_EQ(opened.size(), 3u);
}

TEST(EManualsTest, AMissingOrUnusablePatternTurnsItOffWithoutOpening) {
  for (const char* pattern : {"", "http://m.example/%s%s", "http://m.example/%x"}) {
    int calls = 0;
    // The callback always succeeds when called, so any false result here comes from the pattern.
    EManuals manuals([&](const std::string&) { return ++calls > 0; });
    manuals.InfoURL = pattern;
    EXPECT_FALSE(manuals.Open("I10")) << pattern;
    EXPECT_FALSE(manuals.Ok) << pattern;
    manuals.InfoURL = "http://m.example/%s";
    EXPECT_FALSE(manuals.Open("I10")) << pattern;
    // A bad pattern turns the opener off before any call, and a good pattern set afterwards does
    // not turn it back on.
    EXPECT_EQ(calls, 0) << pattern;
  }
  EManuals without(nullptr);
  without.InfoURL = "http://m.example/%s";
  // With no callback, Open fails even with a valid pattern.
  EXPECT_FALSE(without.Open("I10"));
}

}  // namespace
}  // namespace kivo::editor
