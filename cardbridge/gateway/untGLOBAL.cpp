#include "cardbridge/gateway/untGLOBAL.h"

#include <mutex>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/Utf.h"
#include "platform/CodePage.h"
#include "platform/Env.h"

namespace cb::gateway {

Shared<std::string> AppPath;
Shared<std::string> WebHost;
Shared<std::string> WebName;
Shared<std::string> WebPort;
std::atomic<int32_t> TimerInterval{0};
Shared<std::string> CurrentIP;
std::atomic<bool> TestMode{false};
std::atomic<int32_t> CardSlot{-1};
std::atomic<int32_t> VipSlot{-1};
Shared<std::string> WriteBranch;
Shared<std::string> TransPassword;

namespace {

// Writers of this process take turns on the log file. Without this, a call
// whose open collides with another's would lose its line.
std::mutex g_log_mutex;

std::string LogTime(const platform::Clock& clock) {
  const DateParts t = clock.Now();
  const std::string ds = clock.DateSeparator();
  const std::string ts = clock.TimeSeparator();
  return Format("%04d%s%02d%s%02d %02d%s%02d%s%02d.%03d", t.year, ds.c_str(), t.month, ds.c_str(),
                t.day, t.hour, ts.c_str(), t.minute, ts.c_str(), t.second, t.millisecond);
}

}  // namespace

void WriteLog(const std::string& caption, const std::string& text) noexcept {
  try {
    platform::Env* env = platform::CurrentEnv();
    if (!env || !env->clock || !env->files || !env->program_folder) return;
    // The folder comes from the executable at every call, so that the log
    // works before start-up has set AppPath.
    const DateParts today = env->clock->Now();
    const std::string file = Format("%s%sErr%d%d.log", env->program_folder->Path().c_str(),
                                    "DaDivOva", today.year, today.month);
    std::lock_guard lock(g_log_mutex);
    const std::string line =
        "时间:" + LogTime(*env->clock) + " " + caption + " 描述:" + text + "\r\n";
    env->files->AppendShared(file, platform::Utf8ToGbk(line));
  } catch (...) {
    // The log never fails its caller.
  }
}

std::string ReadWriteIni(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& value,
                         const std::string& mode) noexcept {
  std::string result;
  try {
    platform::Env* env = platform::CurrentEnv();
    if (!env || !env->profile || !env->files) return result;
    const std::string path = AppPath.Get() + file;
    const std::string upper = AsciiUpper(mode);
    if (upper == "R") {
      if (env->files->FileExists(path)) {
        result = env->profile->ReadString(path, section, key, value);
      } else if (!value.empty()) {
        if (!env->profile->WriteString(path, section, key, value)) return result;
        result = value;
      }
    } else if (upper == "W") {
      if (!env->profile->WriteString(path, section, key, value)) return result;
      result = value;
    }
  } catch (...) {
    // Failures end the call with what was assigned so far.
  }
  return result;
}

}  // namespace cb::gateway
