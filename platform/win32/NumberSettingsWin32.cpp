#include <windows.h>

#include "platform/NumberSettings.h"

namespace cb::platform {

char RegionalDecimalSeparator() {
  wchar_t buffer[8];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8);
  // One printable ASCII character, as the 8-bit texts that use it can hold;
  // none, several or one outside ASCII give the point.
  if (n == 2 && buffer[0] >= L' ' && buffer[0] < 0x7F) return static_cast<char>(buffer[0]);
  return '.';
}

}  // namespace cb::platform
