#include "cardbridge/server/ProgramStart.h"

#include "cardbridge/common/Error.h"
#include "cardbridge/server/Registration.h"

namespace cb::server {

int RunProgramStart(const std::vector<std::string>& args, StartSteps& steps) {
  const StartMode mode = FindStartMode(args);
  const bool registerOnly = mode == StartMode::RegisterOnly;
  const bool unregisterOnly = mode == StartMode::UnregisterOnly;

  // Registration runs at every start. A refused write matters only when
  // registering is all that was asked; any other failure ends every start.
  try {
    steps.Register(unregisterOnly);
  } catch (const ERegistrationError& e) {
    if (registerOnly) {
      steps.ReportUnhandledError(e.Message());
      return kExitUnhandledError;
    }
  } catch (const Exception& e) {
    steps.ReportUnhandledError(e.Message());
    return kExitUnhandledError;
  }
  if (registerOnly || unregisterOnly) return 0;

  const std::string notOffered = steps.OfferClassFactory();
  steps.SetApplicationTitle(kApplicationTitle);
  // A running instance of ours holds the name too: that start ends silently.
  if (!steps.AcquireSingleInstance()) return 0;
  if (!notOffered.empty()) {
    steps.ReportCannotServe(notOffered);
    return kExitCannotServe;
  }
  steps.SetTestMode(IsTestModeSwitch(args));
  const bool databaseChecked = steps.CreateDataModule();
  steps.CreateMainForm();
  const int code = steps.RunMessageLoop(mode);
  return databaseChecked ? code : kExitDatabaseCheckFailed;
}

}  // namespace cb::server
