/*
 * Keeps one process-wide FormatSettings behind one mutex; a read returns a copy, so the caller
 * holds a consistent snapshot after the lock is released.
 */
#include "cardbridge/common/FormatSettings.h"

#include <mutex>

namespace cb {
namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

FormatSettings& Settings() {
  static FormatSettings settings;
  return settings;
}

}  // namespace

FormatSettings GetFormatSettings() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return Settings();
}

void SetFormatSettings(const FormatSettings& settings) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  Settings() = settings;
}

}  // namespace cb
