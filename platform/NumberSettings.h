// Port: the regional number settings that the system's user chose.
#pragma once

namespace cb::platform {

// The decimal separator of the user's regional settings, read from the
// environment's locale (LC_ALL, LC_NUMERIC, LANG) without changing the
// process's locale: one ASCII character, "." where the settings name none or
// one outside ASCII. Any thread; never throws.
char RegionalDecimalSeparator();

}  // namespace cb::platform
