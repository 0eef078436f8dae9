// The configuration data module: reads the settings, connects to the branch
// database and checks it at start-up, and runs the address-refresh timer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "cardbridge/codec/PellanDotNetDataSet.h"
#include "cardbridge/gateway/AdoQuery.h"
#include "platform/Database.h"
#include "platform/EventLoop.h"

namespace cb::gateway {

class TMainDM {
 public:
  // Creates the components from the current Env (which must have a database
  // factory and an event loop) and runs DataModuleCreate. An error that
  // leaves DataModuleCreate goes to the application's error report; the
  // module then exists as far as it got. Main thread.
  TMainDM();
  ~TMainDM();
  TMainDM(const TMainDM&) = delete;
  TMainDM& operator=(const TMainDM&) = delete;

  // The branch database; also the connection of the result data sets.
  // Command time-out 10 seconds; closed when created.
  std::unique_ptr<platform::DbConnection> ADOConnection1;
  // The look-ups of InitDatabase, on ADOConnection1, time-out 10 seconds.
  AdoQuery aqryLookup;
  // The address refresh: disabled, interval 0 when created; ticks run Timer1Timer.
  std::unique_ptr<platform::Timer> Timer1;
  // The address refresh's own SOAP proxy.
  std::unique_ptr<TPellanDotNetDataSet> HTTPRIO1;

  // One tick of the address refresh: looks WebHost up, and when it leads to an
  // address other than CurrentIP that answers the connection test, makes it
  // CurrentIP. Failures are logged under "TimerGetIP". Main thread.
  void Timer1Timer();

  // The value "Connection" under HKEY_LOCAL_MACHINE\SOFTWARE\morvel as
  // stored, up to its first NUL; "" when the key or value is missing. The
  // key is created when missing, where the registry permits. Throws
  // cb::Exception "Invalid data type for 'Connection'" for a value that is
  // not text.
  std::string ReadConnectionString();

  // Connects ADOConnection1 with the stored connection string and checks that
  // the database has a branch number ("g_branch_no") and the stored-value
  // card mode "2" ("czk_mode") in "xt_xx". True when it passes; otherwise the
  // reason is logged under "InitDatabase" and shown in a box captioned
  // "提示", ADOConnection1 is closed, and the answer is false.
  bool InitDatabase();

  // The create handler: resets the slot counters, sets AppPath, reads the
  // settings from "VuvUza.ini", checks the database, then starts Timer1 with
  // TimerInterval, or asks the event loop to quit when the check fails.
  // Throws EConvertError "'%s' is not a valid integer value" when
  // "TimerInterval" is not a number (nothing further is done then).
  void DataModuleCreate();

  // True once DataModuleCreate has found the branch database check failed.
  bool DatabaseCheckFailed() const { return databaseCheckFailed_; }

 private:
  bool databaseCheckFailed_ = false;
};

// The one data module of the process; set by the program start on the main
// thread and read by the terminals' threads, which COM may start before it is set.
extern std::atomic<TMainDM*> MainDM;

}  // namespace cb::gateway
