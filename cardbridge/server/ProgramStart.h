// The order of the program's start, independent of the machinery behind each
// step: register, offer the class factory, title, single instance, test mode,
// data module, main form, message loop.
#pragma once

#include <string>
#include <vector>

#include "cardbridge/gateway/ErrorReport.h"
#include "cardbridge/server/CommandLine.h"

namespace cb::server {

using gateway::kApplicationTitle;

// The steps of the start, carried out by the process (D-Bus, Qt, files).
// All members run on the main thread, in the order that RunProgramStart gives.
class StartSteps {
 public:
  virtual ~StartSteps() = default;

  // Registers the class (unregister = false) or removes its registration.
  // A refused registry or activation-file write throws ERegistrationError;
  // any other failure throws another cb::Exception.
  virtual void Register(bool unregister) = 0;
  // Offers the class factory on the bus; from here on objects may be asked for.
  // Empty when offered; otherwise why not (the bus name is another peer's).
  virtual std::string OfferClassFactory() = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // Takes the single-instance lock "DaDivOva" for the life of the process;
  // false when another process holds it.
  virtual bool AcquireSingleInstance() = 0;
  virtual void SetTestMode(bool on) = 0;
  // Creates the data module; its own failures end in the error report or in a
  // quit request inside this step, never as an exception. False when the
  // branch database check failed.
  virtual bool CreateDataModule() = 0;
  virtual void CreateMainForm() = 0;
  // Runs the message loop until a quit request (in automation mode also the
  // one posted when the last object has been released); returns its code.
  virtual int RunMessageLoop(StartMode mode) = 0;
  // The application's report of an error that ended the start.
  virtual void ReportUnhandledError(const std::string& message) = 0;
  // Logs why the program cannot serve terminals and says so on standard error.
  virtual void ReportCannotServe(const std::string& reason) = 0;
};

// Exit code of a start that an unhandled registration error ended.
inline constexpr int kExitUnhandledError = 1;
// Exit code of a start whose bus name another peer holds: terminals would
// reach that peer, never this program.
inline constexpr int kExitCannotServe = 2;
// Exit code of a run that the failed branch database check ended.
inline constexpr int kExitDatabaseCheckFailed = 3;

// Runs the start for the command line args (without the program name) and
// returns the process's exit code: 0 after registering or unregistering only,
// 0 for a second instance (which ends silently), kExitCannotServe when the
// factory could not be offered, kExitDatabaseCheckFailed after a run that the
// failed database check ended, the loop's code after any other run.
int RunProgramStart(const std::vector<std::string>& args, StartSteps& steps);

}  // namespace cb::server
