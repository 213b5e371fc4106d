#pragma once
// Helpers of the companion tests: the fixture tables of
// companion/companion_tables.py and the texts its pattern() writes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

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

}  // namespace kivo::test::companion
