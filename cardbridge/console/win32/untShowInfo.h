// The log viewer in Win32 (dialog resource IDD_SHOWINFO): finds log files,
// lists their paths, shows the chosen file's text and searches in it with the
// system's find dialog. What it does lives in cb::console::LogViewer.
#pragma once

#include <string>

#include "platform/DirectoryListing.h"

// Creates a log viewer for the program folder `appPath` (with its trailing
// separator), shows it modally and destroys it when it closes; answers 0 (the
// viewer has no OK).
// Throws cb::Exception when the window cannot be made. Main thread only.
int ShowLogViewerModal(const std::string& appPath, const cb::platform::DirectoryListing& fs =
                                                       cb::platform::SystemDirectoryListing());
