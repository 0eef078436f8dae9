// The settings dialog in Win32: edits the head-office host name, site name and
// port of "VuvUza.ini", saves them and tests them. What it does lives in
// cb::console::SetVuvUzaLogic; the dialog resource IDD_SETVUVUZA draws it.
#pragma once

#include "cardbridge/console/SettingsLogic.h"

// Creates a settings dialog over `actions` (a fresh one for each showing: it owns
// the dialog's proxy), shows it modally and destroys it when it closes; answers 1
// when OK closed it, else 0.
// Throws cb::Exception when the window cannot be made. Main thread only.
int ShowSettingsModal(cb::console::SettingsActions& actions);
