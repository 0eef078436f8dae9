// Date-time values as the platform keeps them: days since 1899-12-30 as a
// double, the fraction being the time of day (the OLE automation date).
#pragma once

#include <cstdint>

namespace cb {

using TDateTime = double;

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Throws EConvertError for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(const DateParts& parts);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
DateParts DecodeDateTime(TDateTime value);

}  // namespace cb
