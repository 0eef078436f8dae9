// Process-wide settings and values of the gateway, its log and its INI access.
// Every value is shared by the main thread and the terminals' threads; each
// single read and each single write of one is indivisible, and no lock is
// held across a caller's steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cardbridge/common/Shared.h"

namespace cb::gateway {

// The program's folder, ending in the path separator; set at start-up.
extern Shared<std::string> AppPath;
// Head office host name, web site name and port (as text), from "VuvUza.ini".
extern Shared<std::string> WebHost;
extern Shared<std::string> WebName;
extern Shared<std::string> WebPort;
// Period of the address refresh in milliseconds.
extern std::atomic<int32_t> TimerInterval;

// The head office's confirmed IPv4 address (dotted), empty until one answers.
extern Shared<std::string> CurrentIP;
// Test mode: the head office is the fixed test address.
extern std::atomic<bool> TestMode;

// Numbers of the card and member result slots handed out last (-1: none yet).
extern std::atomic<int32_t> CardSlot;
extern std::atomic<int32_t> VipSlot;

// Branch and password sent with every remote SQL statement; never assigned,
// so both go out empty.
extern Shared<std::string> WriteBranch;
extern Shared<std::string> TransPassword;

// Appends one line to this month's log file beside the program:
//   "时间:" + local time "yyyy/mm/dd hh:mm:ss.zzz" (regional separators) + " " +
//   caption + " 描述:" + text + CR LF, in GBK.
// The file is "<program folder>DaDivOvaErr<year><month>.log" (month without a
// leading zero), shared for reading only while a write holds it open and
// closed after each write. Caption and text are UTF-8. Any thread, also before
// start-up has set AppPath. Calls of this process take turns: no line is lost
// to another or mixed with it, and lines land in the order of their times.
// While one call writes, the lines that other threads log meanwhile are
// queued and written by that call, several with one open; such a call returns
// before its line is written, and the writing call returns only after it.
// Never throws; a line that cannot be written is dropped silently.
void WriteLog(const std::string& caption, const std::string& text) noexcept;

// While a LogHold lives on a thread, the lines that thread logs take their
// place and time in the queue at once but are written only when the last
// hold of the thread ends (or at WriteHeldLog, or by another thread's
// writing call), so that lines logged in a quick row share one open. Hold
// only across quick work, never across an exchange with the head office.
class LogHold {
 public:
  LogHold();
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;
};

// Writes now what this thread's holds keep back; later lines are held again.
void WriteHeldLog() noexcept;

// Reads (mode "R") or writes (mode "W") one key of the INI file AppPath +
// file; the mode's ASCII letters are compared in upper case, any other mode
// does nothing and gives "". Reading an existing file gives the key's text or
// value when the section or key is missing; reading a missing file with a
// non-empty value writes the key with value (creating the file) and gives
// value; with an empty value it writes nothing and gives "". Writing creates
// the file and the section as needed and gives value. A write that fails
// gives "". Main thread; never throws.
std::string ReadWriteIni(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& value,
                         const std::string& mode) noexcept;

}  // namespace cb::gateway
