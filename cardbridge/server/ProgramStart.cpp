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

  steps.OfferClassFactory();
  steps.SetApplicationTitle(kApplicationTitle);
  if (!steps.AcquireSingleInstance()) return 0;
  steps.SetTestMode(IsTestModeSwitch(args));
  steps.CreateDataModule();
  steps.CreateMainForm();
  return steps.RunMessageLoop(mode);
}

}  // namespace cb::server
