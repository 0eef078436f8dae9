// Port: the local date and time, and the regional separators with which the
// system writes them.
#pragma once

#include <string>

#include "cardbridge/common/DateTime.h"

namespace cb::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // The local date and time now, to the millisecond. Any thread; never throws.
  virtual DateParts Now() const = 0;

  // The regional date separator ("/" in "2024/05/17") and time separator
  // (":" in "14:03:07"). Never empty. Any thread; never throws.
  virtual std::string DateSeparator() const = 0;
  virtual std::string TimeSeparator() const = 0;
};

}  // namespace cb::platform
