// The main of every test program: a question that the scripted user
// interface did not expect fails the running test at once and abandons it,
// instead of waiting for an answer or ending the whole program.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shared/ScriptedUserInterface.h"

namespace {
struct UnexpectedQuestion : std::logic_error {
  using std::logic_error::logic_error;
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kivo::ScriptedUserInterface::SetFailureHandler([](const std::string& complaint) {
    ADD_FAILURE() << complaint;
    throw UnexpectedQuestion(complaint);
  });
  return RUN_ALL_TESTS();
}
