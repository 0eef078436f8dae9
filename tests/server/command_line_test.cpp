/*
 * Tests how the server reads its start mode and test switch from the argument list. FindStartMode
 * takes a whole argument of '-' or '/' followed by Embedding, Automation, RegServer or
 * UnregServer, in any case and at any position; anything else leaves the mode Normal. Automation
 * wins over register, and register over unregister. IsTestModeSwitch accepts only exactly "/t" as
 * the first argument.
 */
#include <gtest/gtest.h>

#include "cardbridge/server/CommandLine.h"

namespace cb::server {
namespace {

struct ModeCase {
  std::vector<std::string> args;
  StartMode mode;
};

TEST(FindStartMode, SwitchesAfterDashOrSlashInAnyCaseAtAnyPosition) {
  const ModeCase cases[] = {
      {{}, StartMode::Normal},
      {{"/t"}, StartMode::Normal},
      {{"-Embedding"}, StartMode::Automation},
      {{"/automation"}, StartMode::Automation},
      {{"/t", "-EMBEDDING"}, StartMode::Automation},
      {{"-RegServer"}, StartMode::RegisterOnly},
      {{"/rEgSeRvEr"}, StartMode::RegisterOnly},
      {{"x", "y", "-regserver"}, StartMode::RegisterOnly},
      {{"-UnregServer"}, StartMode::UnregisterOnly},
      {{"/UNREGSERVER"}, StartMode::UnregisterOnly},
      // Precedence: automation, then register, then unregister.
      {{"-RegServer", "-Embedding"}, StartMode::Automation},
      {{"-UnregServer", "-RegServer"}, StartMode::RegisterOnly},
      {{"-UnregServer", "/Automation"}, StartMode::Automation},
      // Only whole arguments count, and only after "-" or "/".
      {{"RegServer"}, StartMode::Normal},
      {{"--RegServer"}, StartMode::Normal},
      {{"-RegServer2"}, StartMode::Normal},
      {{"-Reg", "Server"}, StartMode::Normal},
      {{"\\Embedding"}, StartMode::Normal},
      {{"-"}, StartMode::Normal},
  };
  for (const ModeCase& c : cases) {
    // The arguments are joined only for the failure message.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(FindStartMode(c.args), c.mode) << shown;
  }
}

TEST(IsTestModeSwitch, OnlyExactlySlashTAsFirstArgument) {
  EXPECT_TRUE(IsTestModeSwitch({"/t"}));
  EXPECT_TRUE(IsTestModeSwitch({"/t", "-Embedding"}));
  EXPECT_FALSE(IsTestModeSwitch({}));
  EXPECT_FALSE(IsTestModeSwitch({"/T"}));
  EXPECT_FALSE(IsTestModeSwitch({"-t"}));
  EXPECT_FALSE(IsTestModeSwitch({"/t "}));
  // "/t" in any other place or case does not count, even right after "/T".
  EXPECT_FALSE(IsTestModeSwitch({"x", "/t"}));
  EXPECT_FALSE(IsTestModeSwitch({"/T", "/t"}));
}

}  // namespace
}  // namespace cb::server
