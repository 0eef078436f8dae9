/*
 * Constructing TMainDM builds the database connection, the look-up query on it, the refresh timer
 * and its proxy from the current Env, then runs DataModuleCreate. That handler loads the INI
 * settings into the shared globals and checks the branch database through InitDatabase. Only when
 * the check passes does it arm Timer1, whose ticks refresh the head office address. A failed check
 * sets databaseCheckFailed_ and asks the event loop to quit instead.
 */
#include "cardbridge/gateway/untMainDM.h"

#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/gateway/ErrorReport.h"
#include "cardbridge/gateway/HeadOfficeBinding.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "platform/Env.h"

namespace cb::gateway {

// Stays nullptr until the program start publishes its module; readers must allow for that.
std::atomic<TMainDM*> MainDM{nullptr};

namespace {

constexpr int kCommandTimeoutSeconds = 10;
constexpr char kIniFile[] = "VuvUza.ini";
constexpr char kIniSection[] = "VuvUza";
constexpr char kConnectionKey[] = "\\SOFTWARE\\morvel";
constexpr char kConnectionValue[] = "Connection";

// Called in the constructor's member initialisers, outside the try around DataModuleCreate, so
// this exception escapes the constructor itself.
platform::Env& RequireEnv() {
  platform::Env* env = platform::CurrentEnv();
  if (!env || !env->new_db_connection || !env->event_loop || !env->registry ||
      !env->message_boxes || !env->program_folder)
    throw Exception("TMainDM: the platform ports are not wired");
  return *env;
}

}  // namespace

// aqryLookup is given ADOConnection1.get(), which relies on ADOConnection1 being declared, and so
// built, before it.
TMainDM::TMainDM()
    : ADOConnection1(RequireEnv().new_db_connection()),
      aqryLookup("aqryLookup", ADOConnection1.get()),
      Timer1(RequireEnv().event_loop->CreateTimer()),
      HTTPRIO1(std::make_unique<TPellanDotNetDataSet>()) {
  aqryLookup.CommandTimeout = kCommandTimeoutSeconds;
  Timer1->OnTick = [this] { Timer1Timer(); };
  // Errors from the create handler are reported here rather than thrown, so the object is still
  // constructed.
  try {
    DataModuleCreate();
  } catch (const std::exception& e) {
    ShowApplicationError(e.what());
  }
}

TMainDM::~TMainDM() = default;

void TMainDM::Timer1Timer() {
  RefreshHeadOfficeAddress(*HTTPRIO1);
}

std::string TMainDM::ReadConnectionString() {
  platform::Registry& registry = *RequireEnv().registry;
  // Opened with creation allowed; whether the key could be made does not matter.
  registry.CreateKey(platform::RegRoot::LocalMachine, kConnectionKey);
  const auto value =
      registry.ReadValue(platform::RegRoot::LocalMachine, kConnectionKey, kConnectionValue);
  if (!value) return {};
  if (!value->IsText()) throw Exception(Format("Invalid data type for '%s'", kConnectionValue));
  // A value such as "abc\0\0" comes back as "abc".
  return value->text.substr(0, value->text.find('\0'));
}

bool TMainDM::InitDatabase() {
  try {
    const std::string conn = ReadConnectionString();
    // A connection string that is only whitespace counts as missing.
    if (Trim(conn).empty())
      throw Exception("无法获取数据库连接设置，请在本机器安装霁禾系统并连接好数据库！");
    try {
      // Closing first lets a repeated call start from a closed connection.
      ADOConnection1->Disconnect();
      ADOConnection1->Connect(conn);
    } catch (const std::exception&) {
      throw Exception("数据库连接失败");
    }
    try {
      OpenQuery("select vd_sys_var_value from xt_xx where lower(vd_sys_var_id)='g_branch_no'",
                aqryLookup);
    } catch (const std::exception&) {
      throw Exception("非霁禾数据库连接");
    }
    if (aqryLookup.FieldAsString("vd_sys_var_value").empty()) throw Exception("本地机构无效");
    try {
      OpenQuery("select vd_sys_var_value from xt_xx where lower(vd_sys_var_id)='czk_mode'",
                aqryLookup);
    } catch (const std::exception&) {
      throw Exception("非霁禾数据库连接");
    }
    // The match is exact: " 2" or "02" fails.
    if (aqryLookup.FieldAsString("vd_sys_var_value") != "2")
      throw Exception("储值卡模式非[连锁，总部管理、各店通用（金额在总部）]");
    return true;
  } catch (const std::exception& e) {
    // Every failure above ends here, leaving the connection closed.
    ADOConnection1->Disconnect();
    WriteLog("InitDatabase", e.what());
    RequireEnv().message_boxes->Show(e.what(), "提示", platform::MessageIcon::Information);
    return false;
  }
}

void TMainDM::DataModuleCreate() {
  // Starting at -1 makes the first slot handed out 0.
  CardSlot = -1;
  VipSlot = -1;
  platform::Env& env = RequireEnv();
  AppPath.Set(env.program_folder->Path());
  WebHost.Set(ReadWriteIni(kIniFile, kIniSection, "Host", "", "R"));
  WebName.Set(ReadWriteIni(kIniFile, kIniSection, "WebName", "", "R"));
  WebPort.Set(ReadWriteIni(kIniFile, kIniSection, "WebPort", "", "R"));
  // The default means 300000 ms, five minutes. When the INI file is missing it is also written to
  // the file.
  const std::string interval = ReadWriteIni(kIniFile, kIniSection, "TimerInterval", "300000", "R");
  int32_t milliseconds = 0;
  // A failed parse leaves the database unchecked and the timer off.
  if (!TryStrToInt(interval, milliseconds))
    throw EConvertError(Format("'%s' is not a valid integer value", interval.c_str()));
  TimerInterval = milliseconds;

  if (!InitDatabase()) {
    databaseCheckFailed_ = true;
    env.event_loop->RequestQuit();
    return;
  }
  // A negative interval is taken as "never": the timer runs but does not tick.
  Timer1->SetInterval(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0);
  Timer1->SetEnabled(true);
}

}  // namespace cb::gateway
