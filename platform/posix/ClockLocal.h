// Clock port on Linux: the system clock in the local time zone; the
// separators come from the date and time formats of the environment's
// LC_TIME locale.
#pragma once

#include "platform/Clock.h"

namespace cb::platform {

class ClockLocal : public Clock {
 public:
  // Reads the separators once from the locale that the environment names
  // (LC_ALL, LC_TIME, LANG), without changing the process's locale. A format
  // whose separator is not ASCII punctuation gives "/" and ":".
  ClockLocal();
  DateParts Now() const override;
  std::string DateSeparator() const override { return date_separator_; }
  std::string TimeSeparator() const override { return time_separator_; }

  // The separator of a strftime format: the first ASCII punctuation character
  // that follows its first conversion, or the fallback.
  static std::string SeparatorOf(const char* format, const char* fallback);

 private:
  std::string date_separator_ = "/";
  std::string time_separator_ = ":";
};

}  // namespace cb::platform
