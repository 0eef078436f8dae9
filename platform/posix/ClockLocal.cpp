/*
 * Reads the date and time separators once, at construction, from a private LC_TIME locale object
 * that is freed afterwards, so the process's locale is never switched. Now reads the real-time
 * clock and splits it into local calendar fields through localtime_r.
 */
#include "platform/posix/ClockLocal.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cctype>

namespace cb::platform {

std::string ClockLocal::SeparatorOf(const char* format, const char* fallback) {
  // "%m/%d/%y" gives "/", "%d.%m.%Y" gives ".", "%Y年%m月%d日" gives the fallback.
  const std::string f = format ? format : "";
  const size_t conv = f.find('%');
  // The separator must sit two bytes past the '%', after a one-letter conversion such as "%m";
  // "%H" alone, or no '%' at all, gives the fallback.
  if (conv == std::string::npos || conv + 2 >= f.size()) return fallback;
  const unsigned char c = static_cast<unsigned char>(f[conv + 2]);
  // Only ASCII is tested, because ispunct on a byte above 0x7F depends on the C locale; '%' is
  // excluded, so "%m%d" gives the fallback.
  if (c < 0x80 && std::ispunct(c) && c != '%') return std::string(1, static_cast<char>(c));
  return fallback;
}

ClockLocal::ClockLocal() {
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  // An environment that names a locale that is not installed falls back on "C".
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  // If even "C" fails, the defaults "/" and ":" stay.
  if (loc == static_cast<locale_t>(0)) return;
  date_separator_ = SeparatorOf(nl_langinfo_l(D_FMT, loc), "/");
  time_separator_ = SeparatorOf(nl_langinfo_l(T_FMT, loc), ":");
  freelocale(loc);
}

DateParts ClockLocal::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = local.tm_sec;
  // Truncated, not rounded: 999,999,999 ns gives 999, never 1000.
  p.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return p;
}

}  // namespace cb::platform
