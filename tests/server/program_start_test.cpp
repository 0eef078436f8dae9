/*
 * Unit tests for RunProgramStart, driven through a StartSteps implementation that logs each step
 * as a word and can be told to fail at chosen steps. Each test compares the log, so it pins both
 * which steps run and their order: registering, offering the class factory, setting the title,
 * taking the single-instance lock, test mode, data module, main form and the message loop. Exit
 * codes come either from the loop's result or from the kExit constants.
 */
#include <gtest/gtest.h>

#include "cardbridge/server/ProgramStart.h"
#include "cardbridge/server/Registration.h"

namespace cb::server {
namespace {

// Records the steps as words, so each test states the whole order it expects.
class RecordingSteps : public StartSteps {
 public:
  std::vector<std::string> log;
  // When set, AcquireSingleInstance reports that another instance holds the lock.
  bool otherInstance = false;
  // When set, OfferClassFactory returns the non-empty reason "taken"; an empty string is the
  // successful offer.
  bool nameTaken = false;
  // When set, CreateDataModule returns false, standing for a failed database check.
  bool checkFails = false;
  // Refused throws ERegistrationError and Other a plain Exception; the tests show the start
  // handles the two differently.
  enum class RegisterFault { None, Refused, Other } registerFault = RegisterFault::None;
  // Returned from RunMessageLoop, so a test can see the start pass the loop's result on as its
  // own.
  int loopResult = 0;

  void Register(bool unregister) override {
    log.push_back(unregister ? "unregister" : "register");
    if (registerFault == RegisterFault::Refused) throw ERegistrationError();
    if (registerFault == RegisterFault::Other) throw Exception("type library");
  }
  std::string OfferClassFactory() override {
    log.push_back("offer");
    return nameTaken ? "taken" : "";
  }
  void SetApplicationTitle(const std::string& title) override { log.push_back("title " + title); }
  bool AcquireSingleInstance() override {
    log.push_back("lock");
    return !otherInstance;
  }
  void SetTestMode(bool on) override { log.push_back(on ? "test on" : "test off"); }
  bool CreateDataModule() override {
    log.push_back("data module");
    return !checkFails;
  }
  void CreateMainForm() override { log.push_back("main form"); }
  // The tests expect the automation wording for -Embedding and -Automation starts.
  int RunMessageLoop(StartMode mode) override {
    log.push_back(mode == StartMode::Automation ? "loop until last object" : "loop");
    return loopResult;
  }
  void ReportUnhandledError(const std::string& message) override {
    log.push_back("report " + message);
  }
  void ReportCannotServe(const std::string& reason) override {
    log.push_back("cannot serve " + reason);
  }
};

using Log = std::vector<std::string>;

TEST(RunProgramStart, NormalStartRunsEveryStepInOrder) {
  RecordingSteps steps;
  steps.loopResult = 7;
  EXPECT_EQ(RunProgramStart({}, steps), 7);
  EXPECT_EQ(steps.log, (Log{"register", "offer", "title VuvUza服务器", "lock", "test off",
                            "data module", "main form", "loop"}));
}

// Log index 4 is the test-mode step, after register, offer, title and lock; only an exact "/t" in
// first place turns it on.
TEST(RunProgramStart, TestModeOnlyFromExactFirstArgument) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"/t"}, "test on"}, {{"/T"}, "test off"}, {{"x", "/t"}, "test off"}};
  for (const auto& [args, expected] : cases) {
    RecordingSteps steps;
    RunProgramStart(args, steps);
    EXPECT_EQ(steps.log.at(4), expected);
  }
}

// The lock comes after the offer and the title; a held lock ends the start with status 0 before
// test mode.
TEST(RunProgramStart, SecondInstanceEndsSilentlyAfterTheLock) {
  RecordingSteps steps;
  steps.otherInstance = true;
  EXPECT_EQ(RunProgramStart({"-Embedding"}, steps), 0);
  EXPECT_EQ(steps.log, (Log{"register", "offer", "title VuvUza服务器", "lock"}));
}

// Register-only and unregister-only starts end right after the registration step with status 0,
// whatever the switch's letter case.
TEST(RunProgramStart, RegisterAndUnregisterOnlyEndBeforeTheLock) {
  RecordingSteps reg;
  EXPECT_EQ(RunProgramStart({"/REGSERVER"}, reg), 0);
  EXPECT_EQ(reg.log, (Log{"register"}));

  RecordingSteps unreg;
  EXPECT_EQ(RunProgramStart({"-unregserver"}, unreg), 0);
  EXPECT_EQ(unreg.log, (Log{"unregister"}));
}

// With -Embedding present, -RegServer no longer ends the start; the loop runs in automation mode.
TEST(RunProgramStart, EmbeddingWithRegServerRegistersAndRunsUntilTheLastObject) {
  RecordingSteps steps;
  RunProgramStart({"-RegServer", "-Embedding"}, steps);
  EXPECT_EQ(steps.log, (Log{"register", "offer", "title VuvUza服务器", "lock", "test off",
                            "data module", "main form", "loop until last object"}));
}

// A refused registry write is ignored by a normal start and by unregistering, but a register-only
// start reports it and returns kExitUnhandledError.
TEST(RunProgramStart, RefusedRegistryWriteMattersOnlyWhenRegisteringIsAllThatWasAsked) {
  RecordingSteps normal;
  normal.registerFault = RecordingSteps::RegisterFault::Refused;
  RunProgramStart({"-Automation"}, normal);
  EXPECT_EQ(normal.log.back(), "loop until last object");

  RecordingSteps unreg;
  unreg.registerFault = RecordingSteps::RegisterFault::Refused;
  EXPECT_EQ(RunProgramStart({"-UnregServer"}, unreg), 0);
  EXPECT_EQ(unreg.log, (Log{"unregister"}));

  RecordingSteps reg;
  reg.registerFault = RecordingSteps::RegisterFault::Refused;
  EXPECT_EQ(RunProgramStart({"-RegServer"}, reg), kExitUnhandledError);
  EXPECT_EQ(reg.log, (Log{"register", "report Error creating system registry entry"}));
}

// Any other registration failure is reported right after the registration step, so the log holds
// two entries whatever the arguments.
TEST(RunProgramStart, OtherRegistrationFailureEndsEveryStart) {
  for (const char* arg : {"", "-Embedding", "-RegServer", "-UnregServer"}) {
    RecordingSteps steps;
    steps.registerFault = RecordingSteps::RegisterFault::Other;
    std::vector<std::string> args;
    // The empty text stands for a start with no arguments at all.
    if (*arg) args.push_back(arg);
    EXPECT_EQ(RunProgramStart(args, steps), kExitUnhandledError) << arg;
    EXPECT_EQ(steps.log.back(), "report type library") << arg;
    EXPECT_EQ(steps.log.size(), 2u) << arg;
  }
}

// The taken name is reported only after the lock, so a running instance of ours takes precedence
// and that start ends silently.
TEST(RunProgramStart, ANameHeldByAnotherPeerEndsWithAFailureUnlessAnInstanceOfOursRuns) {
  RecordingSteps taken;
  taken.nameTaken = true;
  EXPECT_EQ(RunProgramStart({}, taken), kExitCannotServe);
  EXPECT_EQ(taken.log,
            (Log{"register", "offer", "title VuvUza服务器", "lock", "cannot serve taken"}));

  // Our own running instance holds the name: the second start ends silently.
  RecordingSteps second;
  second.nameTaken = true;
  second.otherInstance = true;
  EXPECT_EQ(RunProgramStart({"-Embedding"}, second), 0);
  EXPECT_EQ(second.log, (Log{"register", "offer", "title VuvUza服务器", "lock"}));
}

// A failed data-module check still builds the main form and runs the loop; it only changes the
// exit status.
TEST(RunProgramStart, AFailedDatabaseCheckRunsTheLoopAndEndsWithAFailure) {
  RecordingSteps steps;
  steps.checkFails = true;
  EXPECT_EQ(RunProgramStart({}, steps), kExitDatabaseCheckFailed);
  EXPECT_EQ(steps.log, (Log{"register", "offer", "title VuvUza服务器", "lock", "test off",
                            "data module", "main form", "loop"}));
}

}  // namespace
}  // namespace cb::server
