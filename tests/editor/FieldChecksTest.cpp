// The checks of the editor's fields: underlying cause, injury date and time,
// the certificate number's padding, and the one-character fields with the
// replacement and message of each refusal.
#include "editor/FieldChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/KivoEdit.h"
#include "shared/ScriptedUserInterface.h"

namespace kivo::editor {
namespace {

// Each test installs its ScriptedUserInterface for its own lifetime. The checks report refusals
// through that interface, so every message a check shows ends up in ui.
class FieldChecksTest : public testing::Test {
 protected:
  // The messages shown since the last call.
  std::vector<std::string> TakeMessages() {
    // The messages are copied before Clear runs. Each later comparison then sees only what the
    // call just before it showed, not what earlier loop cases left behind.
    std::vector<std::string> messages = ui.Messages();
    ui.Clear();
    return messages;
  }
  ScriptedUserInterface ui;
  // This member must come after ui. Members are built in declaration order and destroyed in
  // reverse, so the scope is set up after ui exists and ends before ui is destroyed.
  ScopedUserInterface scoped{ui};
};

using Messages = std::vector<std::string>;

// Every text goes through both checks, the one run while typing and the one run on leaving the
// field. The table shows that the prefixes "A" and "A4" pass while typing but are refused on exit,
// while "A41", "X5990" and lower-case "a41" pass both. The empty text passes both checks.
TEST_F(FieldChecksTest, UnderlyingCause) {
  struct Case {
    std::string text;
    bool onChange, onExit;
  };
  const std::vector<Case> cases = {
      {"", true, true},       {"A", true, false},     {"A4", true, false},  {"A41", true, true},
      {"X5990", true, true},  {"a41", true, true},    {"4A1", false, false}, {"A4X", false, false},
      {"&41", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckUCChange(c.text), c.onChange);
    // An accepted text shows no message, and a refused text shows exactly one. Taking the messages
    // between the two calls keeps the refusal from the change check apart from the refusal on
    // exit.
    EXPECT_EQ(TakeMessages(), c.onChange ? Messages{} : Messages{"Error in UC format."});
    EXPECT_EQ(CheckUCExit(c.text), c.onExit);
    EXPECT_EQ(TakeMessages(), c.onExit ? Messages{} : Messages{"Error in UC format."});
  }
  // Both field checks above accept the empty text, yet ValidUC on its own refuses it.
  EXPECT_FALSE(ValidUC(""));
}

// The value 99 is accepted as an unknown month or day, and 9999 as an unknown year. "02/99/2005"
// passes because an unknown day skips the February day count. The year must lie between 1880 and
// dataYear: "01/01/2010" is refused with 2009 and accepted with 9999. "02/29/1900" is refused as a
// non-leap year. "13/32/1700" shows only the month message, so each case yields at most one
// message. "01/0A/2005" is refused silently.
TEST_F(FieldChecksTest, InjuryDate) {
  struct Case {
    std::string text;
    int dataYear;
    bool valid;
    std::string message;  // empty: none
  };
  const std::vector<Case> cases = {
      {"02/99/2005", 2009, true, ""},
      {"02/29/9999", 2009, true, ""},
      {"02/29/2004", 2009, true, ""},
      {"99/99/9999", 2009, true, ""},
      {"12/31/2009", 2009, true, ""},
      {"  /  /    ", 2009, true, ""},
      {"", 2009, true, ""},
      {"02/30/2005", 2009, false, "Cannot have more than 29 days in February."},
      {"02/29/1900", 2009, false, "Not a leap year. Cannot have 29 days in Feb."},
      {"02/29/2005", 2009, false, "Not a leap year. Cannot have 29 days in Feb."},
      {"04/31/2005", 2009, false, "Cannot have 31 days in this month."},
      {"13/01/2005", 2009, false, "Month must 1-12 or 99"},
      {"1 /01/2005", 2009, false, "Month must 1-12 or 99"},
      {"01/32/2005", 2009, false, "Day must be 1-31 or 99"},
      {"13/32/1700", 2009, false, "Month must 1-12 or 99"},
      {"01/01/1880", 2009, true, ""},
      {"01/01/1879", 2009, false, "Year must be 1880-year of death."},
      {"01/01/2010", 2009, false, "Year must be 1880-year of death."},
      {"01/01/2010", 9999, true, ""},
      {"01/0A/2005", 2009, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.dataYear));
    EXPECT_EQ(ValidDoInj(c.text, c.dataYear), c.valid);
    EXPECT_EQ(TakeMessages(), c.message.empty() ? Messages{} : Messages{c.message});
  }
}

// The pair 99:99 is accepted as an unknown time, but 99 in only one half is refused with the
// unknown-time message, even when the other half is in range ("12:99"). "24:60" gives only the
// hours message, so hours are reported before minutes. "1x:00" is refused without any message.
TEST_F(FieldChecksTest, InjuryTime) {
  struct Case {
    std::string text;
    bool valid;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"99:99", true, ""},
      {"00:00", true, ""},
      {"23:59", true, ""},
      {"  :  ", true, ""},
      {"99:30", false, "Unknown time must be 99:99 or blank"},
      {"12:99", false, "Unknown time must be 99:99 or blank"},
      {"24:00", false, "Hours must 00-23 or 99"},
      {"24:60", false, "Hours must 00-23 or 99"},
      {"12:60", false, "Minutes must be 00-59 or 99"},
      {"12: 5", false, "Minutes must be 00-59 or 99"},
      {"1x:00", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValidTimeInj(c.text), c.valid);
    EXPECT_EQ(TakeMessages(), c.message.empty() ? Messages{} : Messages{c.message});
  }
}

// Trailing blanks are dropped and the digits are left-padded with zeros to six characters, so "42
// " becomes "000042". An empty text, a blank inside the digits or a letter gives nullopt.
TEST_F(FieldChecksTest, PadCertNumber) {
  EXPECT_EQ(PadCertNumber("42"), "000042");
  EXPECT_EQ(PadCertNumber("42    "), "000042");
  EXPECT_EQ(PadCertNumber("123456"), "123456");
  EXPECT_EQ(PadCertNumber(""), std::nullopt);
  EXPECT_EQ(PadCertNumber("4 2"), std::nullopt);
  EXPECT_EQ(PadCertNumber("X"), std::nullopt);
}

// The records sit in key order, so GoTo(1) lands on 000042. Its own number is therefore not a
// duplicate. A refused number is still padded in place ("50" becomes "000050"), and DuplicateCert
// is set. An empty text is accepted, left empty, and shows no message.
TEST_F(FieldChecksTest, LeavingTheCertificateField) {
  std::vector<std::string> lines;
  for (const char* number : {"000010", "000042", "000050"}) lines.push_back(std::string("2009NY") + number);
  TKivoEdit edit(lines, emAllInput);
  edit.GoTo(1);  // 000042

  std::string text = "42";
  EXPECT_TRUE(CheckCertExit(text, edit));
  EXPECT_EQ(text, "000042");
  EXPECT_FALSE(edit.DuplicateCert);
  text = "50";
  EXPECT_FALSE(CheckCertExit(text, edit));
  EXPECT_EQ(text, "000050");
  EXPECT_TRUE(edit.DuplicateCert);
  EXPECT_EQ(TakeMessages(), Messages{"Certificate number already exists.  Please re-enter."});
  text = "";
  EXPECT_TRUE(CheckCertExit(text, edit));
  EXPECT_EQ(text, "");
  EXPECT_EQ(TakeMessages(), Messages{});
}

// Each field has a set of accepted characters plus the empty text; these give nullopt and show no
// message. A refused character returns the replacement text and shows exactly one message. The
// replacement is a blank for most fields but "9" for the pregnancy field, where lower-case "q" is
// refused along with "Q".
TEST_F(FieldChecksTest, OneCharacterFields) {
  struct Case {
    std::string control;
    std::string accepted;  // each character is accepted
    std::string refused;   // each character is refused
    std::string replacement;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"RejectVal", "1234569 ", "780", " ", "Error in Reject.  Must be in range:\n          (1-6,9 or blank)."},
      {"POIVal", "0123456789 ", "A", " ", "Error in Place of Inj.  Must be in range:\n            (0-9 or blank)."},
      {"MODVal", "NASHPC ", "XB1", " ", "Error in MOD.  Must be in range:\n N, A, S, H, P, C or blank)."},
      {"ActVal", "0123489 ", "567", " ", "Error in Activity.  Must be in range:\n          (0-4,8,9 or blank)."},
      {"AutopVal", "YNU ", "XP", " ", "Must be in range:\n   (Y, N, or U)."},
      {"FindingsVal", "XYNU ", "P", " ", "Must be in range:\n   (Y, N, or U)."},
      {"TobacVal", "YNPCU ", "X", " ", "Must be in range:\n   (Y, N, P, C or U)."},
      {"PregVal2", "1234789 ", "56Qq0", "9", "Error in Pregnancy.\n  Must be in range:\n        (1-4, 7-9)."},
      {"IAWVal", "YNXU ", "P", " ", "Must be in range:\n   (Y, N, or U)."},
      {"KIVORejectVal", "0123456789 X", "", "", ""},
  };
  // Checking the count means a field added to OneCharFields without a matching case here makes the
  // test fail.
  ASSERT_EQ(OneCharFields().size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const OneCharField* field = FindOneCharField(c.control);
    ASSERT_NE(field, nullptr);
    for (const char ch : c.accepted) {
      EXPECT_EQ(CheckOneCharField(*field, std::string(1, ch)), std::nullopt) << ch;
    }
    EXPECT_EQ(CheckOneCharField(*field, ""), std::nullopt);
    // No message has been taken since the field was looked up, so this single check covers every
    // accepted character and the empty text together.
    EXPECT_EQ(TakeMessages(), Messages{});
    for (const char ch : c.refused) {
      EXPECT_EQ(CheckOneCharField(*field, std::string(1, ch)), c.replacement) << ch;
      EXPECT_EQ(TakeMessages(), Messages{c.message}) << ch;
    }
  }
  EXPECT_EQ(FindOneCharField("UCVal"), nullptr);
  // The column is 1-based. The reject field is column 43 of the record and the pregnancy field is
  // column 174, matching where Record in the editor tests puts them.
  EXPECT_EQ(FindOneCharField("RejectVal")->field.column, 43u);
  EXPECT_EQ(FindOneCharField("PregVal2")->field.column, 174u);
}

}  // namespace
}  // namespace kivo::editor
