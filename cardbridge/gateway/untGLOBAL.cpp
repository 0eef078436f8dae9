#include "cardbridge/gateway/untGLOBAL.h"

#include <charconv>
#include <mutex>
#include <vector>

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

// The value in decimal, zero-padded to at least `width` digits ("%0*d").
void AppendPadded(std::string& out, int value, int width) {
  if (value < 0) {
    out += Format("%0*d", width, value);
    return;
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const int count = static_cast<int>(end - digits);
  if (count < width) out.append(static_cast<size_t>(width - count), '0');
  out.append(digits, end);
}

// "yyyy/mm/dd hh:mm:ss.zzz" with the regional separators.
std::string LogTime(const DateParts& t, const std::string& ds, const std::string& ts) {
  std::string out;
  out.reserve(23 + 2 * ds.size() + 2 * ts.size());
  AppendPadded(out, t.year, 4);
  out += ds;
  AppendPadded(out, t.month, 2);
  out += ds;
  AppendPadded(out, t.day, 2);
  out += ' ';
  AppendPadded(out, t.hour, 2);
  out += ts;
  AppendPadded(out, t.minute, 2);
  out += ts;
  AppendPadded(out, t.second, 2);
  out += '.';
  AppendPadded(out, t.millisecond, 3);
  return out;
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The lines of this process on their way to the log, in the order in which
// their times were taken. Whoever finds no writer at work becomes the writer:
// it writes its own line and every line that others queue meanwhile, each run
// of lines for one file with one open, and leaves when the queue is empty.
// The others return at once. So no line is lost to another writer of this
// process, lines land in time order, and under many terminals one open serves
// many lines. Each open still holds the file shared for reading only, and
// closes it before the writer looks at the queue again.
struct LogQueue {
  struct Line {
    std::string file;
    std::string bytes;  // GBK
  };
  std::mutex mutex;
  std::vector<Line> lines;
  bool writing = false;
};

LogQueue& TheLogQueue() {
  static LogQueue* const queue = new LogQueue;  // outlives threads that log at exit
  return *queue;
}

// Writes the queued lines unless a writer is at work already (which takes
// them). Called with the lock held; returns with it held.
void Drain(LogQueue& queue, std::unique_lock<std::mutex>& lock, platform::FileSystem& files) {
  if (queue.writing) return;
  queue.writing = true;
  std::vector<LogQueue::Line> batch;
  std::string bytes;
  while (!queue.lines.empty()) {
    batch.swap(queue.lines);
    lock.unlock();
    try {
      for (size_t i = 0; i < batch.size();) {
        const std::string& file = batch[i].file;
        bytes.clear();
        for (; i < batch.size() && batch[i].file == file; ++i) bytes += batch[i].bytes;
        files.AppendShared(file, bytes);
      }
    } catch (...) {
      // Out of memory: these lines are lost, as any line that cannot be written.
    }
    batch.clear();
    lock.lock();
  }
  queue.writing = false;
}

// How many LogHold objects live on this thread.
thread_local int t_holds = 0;

void DrainNow() noexcept {
  try {
    platform::Env* env = platform::CurrentEnv();
    if (!env || !env->files) return;
    LogQueue& queue = TheLogQueue();
    std::unique_lock lock(queue.mutex);
    Drain(queue, lock, *env->files);
  } catch (...) {
    // The log never fails its caller.
  }
}

}  // namespace

void WriteLog(const std::string& caption, const std::string& text) noexcept {
  try {
    platform::Env* env = platform::CurrentEnv();
    if (!env || !env->clock || !env->files || !env->program_folder) return;
    // The folder comes from the executable at every call, so that the log
    // works before start-up has set AppPath.
    const std::string folder = env->program_folder->Path();
    const std::string date_separator = env->clock->DateSeparator();
    const std::string time_separator = env->clock->TimeSeparator();
    // The line after its time, converted before the turn is taken; the
    // conversion of the whole line is the same, the time being ASCII digits
    // and separators.
    static const std::string label = platform::Utf8ToGbk("时间:");
    const std::string rest = platform::Utf8ToGbk(" " + caption + " 描述:" + text + "\r\n");
    const bool ascii_separators = IsAscii(date_separator) && IsAscii(time_separator);

    LogQueue& queue = TheLogQueue();
    std::unique_lock lock(queue.mutex);
    // The time is taken in turn, so that the queue is in time order.
    const DateParts now = env->clock->Now();
    std::string file = folder;
    file += "DaDivOvaErr";
    AppendPadded(file, now.year, 1);
    AppendPadded(file, now.month, 1);
    file += ".log";
    const std::string time = LogTime(now, date_separator, time_separator);
    std::string line;
    line.reserve(label.size() + time.size() + rest.size());
    line += label;
    line += ascii_separators ? time : platform::Utf8ToGbk(time);
    line += rest;
    queue.lines.push_back({std::move(file), std::move(line)});
    if (t_holds == 0) Drain(queue, lock, *env->files);
  } catch (...) {
    // The log never fails its caller.
  }
}

LogHold::LogHold() {
  ++t_holds;
}

LogHold::~LogHold() {
  if (--t_holds == 0) DrainNow();
}

void WriteHeldLog() noexcept {
  if (t_holds > 0) DrainNow();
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
