#pragma once
// Helpers of the companion tests: the fixture tables of
// companion/companion_tables.py, the texts its pattern() writes, and a
// please-wait box that records what it was shown.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "companion/PleaseWait.h"

#include "platform/XbaseTestSupport.h"

namespace kivo::test::companion {

// Writes the named tables of companion/companion_tables.py into folder.
inline ::testing::AssertionResult MakeCompanionTables(const std::string& folder,
                                                      std::initializer_list<std::string> names) {
  std::string command = xbase::ShellQuoted(xbase::kPython) + " " +
                        xbase::ShellQuoted(xbase::FixturePath("companion/companion_tables.py")) + " " +
                        xbase::ShellQuoted(folder);
  for (const std::string& name : names) command += " " + xbase::ShellQuoted(name);
  if (xbase::RunCommand(command).status != 0)
    return ::testing::AssertionFailure() << "the fixture script failed (is python3-dbf installed?): " << command;
  return ::testing::AssertionSuccess();
}

// The fixture script's pattern(prefix, length): the prefix, then ".<n>" for
// the length reached so far, until length characters.
inline std::string Pattern(const std::string& prefix, std::size_t length) {
  std::string text = prefix;
  while (text.size() < length) text += "." + std::to_string(text.size());
  return text.substr(0, length);
}

// Installed for its lifetime; records each Show and Close with the number
// of boxes that the user interface had shown by then (given by shownSoFar).
class RecordingPleaseWait : public kivo::companion::PleaseWaitBox {
 public:
  struct Event {
    std::string what;  // "show" or "close"
    std::string caption;
    std::string text;
    std::size_t boxesShownBefore;
  };
  explicit RecordingPleaseWait(std::function<std::size_t()> shownSoFar)
      : shownSoFar_(std::move(shownSoFar)), previous_(kivo::companion::SetPleaseWaitBox(this)) {}
  ~RecordingPleaseWait() override { kivo::companion::SetPleaseWaitBox(previous_); }
  RecordingPleaseWait(const RecordingPleaseWait&) = delete;
  RecordingPleaseWait& operator=(const RecordingPleaseWait&) = delete;

  void Show(const std::string& caption, const std::string& text) override {
    events.push_back({"show", caption, text, shownSoFar_()});
  }
  void Close() override { events.push_back({"close", "", "", shownSoFar_()}); }

  std::vector<Event> events;

 private:
  std::function<std::size_t()> shownSoFar_;
  kivo::companion::PleaseWaitBox* previous_;
};

}  // namespace kivo::test::companion
