/*
 * Converts between calendar dates and times and a TDateTime held as a double: the whole part
 * counts days from kEpoch, and the fraction is the time of day. EncodeDate and EncodeDateTime
 * throw EConvertError where TryEncodeDate would return false. DecodeDateTime rounds to the nearest
 * millisecond.
 */
#include "cardbridge/common/DateTime.h"

#include <chrono>
#include <cmath>

#include "cardbridge/common/Error.h"

namespace cb {
namespace {

constexpr std::chrono::sys_days kEpoch = std::chrono::year{1899} / 12 / 30;
constexpr double kMsPerDay = 86400000.0;

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // Only the ranges are checked here; ymd.ok() below rejects day numbers past the month's end,
  // such as the 29th of February outside leap years.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return false;
  // A day two days after kEpoch encodes as 2.0; days before it are negative.
  out = static_cast<double>((std::chrono::sys_days{ymd} - kEpoch).count());
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out = 0;
  if (!TryEncodeDate(year, month, day, out)) throw EConvertError("Invalid argument to date encode");
  return out;
}

TDateTime EncodeDateTime(const DateParts& p) {
  const TDateTime date = EncodeDate(p.year, p.month, p.day);
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999)
    throw EConvertError("Invalid argument to time encode");
  const double ms = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
  // Dates before the epoch keep the time as a positive fraction, as the platform does.
  return date >= 0 ? date + ms / kMsPerDay : date - ms / kMsPerDay;
}

DateParts DecodeDateTime(TDateTime value) {
  DateParts p;
  // trunc rounds toward zero, so -1.25 splits into day -1 and a 0.25 fraction (6:00), matching the
  // encoding's subtracted time.
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  auto ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
  // The carry moves whole away from zero because negative values also hold their time below the
  // day.
  if (ms >= static_cast<int64_t>(kMsPerDay)) {  // rounding reached the next day
    ms = 0;
    whole += value >= 0 ? 1 : -1;
  }
  const std::chrono::sys_days d = kEpoch + std::chrono::days{static_cast<int64_t>(whole)};
  const std::chrono::year_month_day ymd{d};
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

}  // namespace cb
