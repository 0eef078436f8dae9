#include <langinfo.h>
#include <locale.h>

#include <cctype>

#include "platform/NumberSettings.h"

namespace cb::platform {

char RegionalDecimalSeparator() {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  char separator = '.';
  // A separator of several bytes (a character outside ASCII) cannot be one
  // character of the 8-bit texts that use it.
  if (radix && radix[0] != '\0' && radix[1] == '\0' &&
      static_cast<unsigned char>(radix[0]) < 0x80 &&
      std::isprint(static_cast<unsigned char>(radix[0])))
    separator = radix[0];
  freelocale(loc);
  return separator;
}

}  // namespace cb::platform
