// The process-wide number and date formats that texts shown to people follow:
// the decimal separator and the short date format. All threads share them; each
// read and each write is one indivisible step.
//
// Data exchanged with peers (SOAP answers, diffgrams) never goes through these
// settings: it is read and written in invariant formats, so changing them can
// never corrupt an exchange, and no exchange ever changes them.
#pragma once

#include <string>

namespace cb {

struct FormatSettings {
  char decimal_separator = '.';
  std::string short_date_format = "yyyy-mm-dd";
  friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

FormatSettings GetFormatSettings();
void SetFormatSettings(const FormatSettings& settings);

}  // namespace cb
