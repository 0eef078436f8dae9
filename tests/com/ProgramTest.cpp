// cardbridge.exe end to end under Wine, as the branch runs it: registered by
// "-RegServer", created by the terminals through COM by its program id in
// processes of their own, reading cards from the head-office simulator.
// scripts/windows-program.sh sets the stage: the program in a branch folder
// (CB_PROGRAM_DIR) with its settings naming the simulator, and a branch
// database (CB_BRANCH_DB, a path of the host, where the ODBC driver runs).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardbridge/common/Utf.h"
#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/server/com/ClassFactory.h"
#include "cardbridge/server/com/ComVariant.h"
#include "cardbridge/server/win32/HiddenWindowWin32.h"
#include "cardbridge/typelib/VaskServer_h.h"
#include "platform/win32/Win32Adapters.h"
#include "platform/win32/WinText.h"
#include "tests/com/LateBoundCalls.h"

namespace {

using cb::platform::win32::Narrow;
using cb::platform::win32::Widen;
using cb::server::com::FromBstr;
using cb::server::com::FromVariant;
using cb::server::com::OwnedVariant;
using cb::server::com::ToBstr;
using cb::test::com::ClassesRootText;
using cb::test::com::FreeExcepInfo;
using cb::test::com::LateChangeCardStatus;
using cb::test::com::LateGetCardInfo;
using cb::test::com::LateGetRecords;

const std::wstring kClassKey = L"CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}";
const std::string kCards[] = {"8800000000001234", "8800000000005678"};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A host path as Wine's programs see it.
std::wstring HostPath(const std::string& path) {
  std::wstring wide = L"Z:" + Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

std::wstring ProgramPath() {
  return HostPath(Env("CB_PROGRAM_DIR") + "/cardbridge.exe");
}

// A started process; stdout goes to a file when one is named.
struct Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
  Process() = default;
  Process(const std::wstring& program, const std::wstring& args, const std::wstring& out = {}) {
    std::wstring command = L"\"" + program + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!out.empty()) {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      file =
          CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdOutput = si.hStdError = file;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    // Wine now and then refuses a start (error 1359): tried again.
    for (int attempt = 0; attempt < 3 && !handle; ++attempt) {
      if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr,
                         file != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        handle = pi.hProcess;
        pid = pi.dwProcessId;
      }
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  Process(Process&& other) noexcept : handle(other.handle), pid(other.pid) {
    other.handle = nullptr;
  }
  ~Process() {
    if (handle) {
      if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) TerminateProcess(handle, 99);
      CloseHandle(handle);
    }
  }
  // The exit code, or nothing when it runs on after ms.
  std::optional<DWORD> Wait(DWORD ms) const {
    if (!handle || WaitForSingleObject(handle, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle, &code);
    return code;
  }
};

std::optional<DWORD> RunProgram(const std::wstring& args, DWORD ms = 60000) {
  Process p(ProgramPath(), args);
  return p.Wait(ms);
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(Narrow(path).substr(2), std::ios::binary);  // "Z:" off: a host path
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The running cardbridge.exe processes.
std::vector<DWORD> ServerProcesses() {
  std::vector<DWORD> pids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry))
    if (_wcsicmp(entry.szExeFile, L"cardbridge.exe") == 0) pids.push_back(entry.th32ProcessID);
  CloseHandle(snap);
  return pids;
}

int ThreadsOf(DWORD pid) {
  int count = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Thread32First(snap, &entry); ok; ok = Thread32Next(snap, &entry))
    if (entry.th32OwnerProcessID == pid) ++count;
  CloseHandle(snap);
  return count;
}

template <typename Condition>
bool WaitUntil(Condition done, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

// The program's hidden window, once its start has gone as far as the message
// loop.
HWND MainWindow(DWORD pid) {
  HWND found = nullptr;
  WaitUntil([&] {
    for (HWND w = FindWindowExW(nullptr, nullptr, cb::server::kHiddenWindowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, cb::server::kHiddenWindowClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == pid) found = w;
    }
    return found != nullptr;
  });
  return found;
}

// Windows ends the session: the window is asked, then told.
void EndSession(HWND window) {
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, nullptr);
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, nullptr);
}

// What GetCardInfo gave back: the types and values of ADtId and vRest, vMsg.
struct CardRead {
  HRESULT hr = E_FAIL;
  VARTYPE dtIdType = VT_EMPTY, restType = VT_EMPTY;
  LONG dtId = 0, rest = 0;
  std::u16string msg;
};

CardRead ReadEarly(::IVuvUza* object, const std::string& card, std::u16string msgIn = u"") {
  CardRead read;
  BSTR number = ToBstr(cb::Utf8ToUtf16(card));
  BSTR msg = ToBstr(msgIn);
  OwnedVariant dtId, rest;
  read.hr = object->GetCardInfo(number, dtId.get(), &msg, rest.get());
  read.dtIdType = (*dtId).vt;
  read.restType = (*rest).vt;
  read.dtId = (*dtId).vt == VT_I4 ? (*dtId).lVal : 0;
  read.rest = (*rest).vt == VT_I4 ? (*rest).lVal : 0;
  read.msg = FromBstr(msg);
  SysFreeString(number);
  SysFreeString(msg);
  return read;
}

std::string RecordEarly(::IVuvUza* object, LONG slot) {
  BSTR provider = ToBstr(cb::Utf8ToUtf16("dsGetCardInfo" + std::to_string(slot)));
  BSTR none = ToBstr(u"");
  OwnedVariant params, owner, packet;
  LONG recs = 0;
  const HRESULT hr =
      object->AS_GetRecords(provider, -1, &recs, 1, none, params.get(), owner.get(), packet.get());
  SysFreeString(provider);
  SysFreeString(none);
  if (hr != S_OK) return "(failed " + std::to_string(hr) + ")";
  if ((*packet).vt != (VT_ARRAY | VT_UI1)) return "(vt " + std::to_string((*packet).vt) + ")";
  return FromVariant(*packet).AsStr();
}

::IVuvUza* CreateByProgId() {
  CLSID clsid{};
  if (CLSIDFromProgID(L"VaskServer.VuvUza", &clsid) != S_OK) return nullptr;
  ::IVuvUza* object = nullptr;
  CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(::IVuvUza),
                   reinterpret_cast<void**>(&object));
  return object;
}

class Program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Env("CB_PROGRAM_DIR").empty()) return;
    // The branch database, where the program's data module looks for it.
    cb::platform::Win32Registry registry;
    ASSERT_TRUE(registry.WriteValue(
        cb::platform::RegRoot::LocalMachine, "SOFTWARE\\morvel", "Connection",
        cb::platform::RegValue::String("Driver=SQLite3;Database=" + Env("CB_BRANCH_DB"))));
  }
  // The prefix is the other suites' too: the key goes with the suite.
  static void TearDownTestSuite() {
    cb::platform::Win32Registry().DeleteKey(cb::platform::RegRoot::LocalMachine,
                                            "SOFTWARE\\morvel");
  }
  void SetUp() override {
    if (Env("CB_PROGRAM_DIR").empty())
      GTEST_SKIP() << "scripts/windows-program.sh sets up the branch folder";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    initialized_ = true;
  }
  void TearDown() override {
    if (initialized_) CoUninitialize();
    // No program outlives its test.
    for (DWORD pid : ServerProcesses()) {
      HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
      if (!p) continue;
      ADD_FAILURE() << "cardbridge.exe " << pid << " still runs";
      TerminateProcess(p, 99);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
  }
  bool initialized_ = false;
};

// "-RegServer" in any letter case after "-" or "/" registers and ends.
TEST_F(Program, RegServerRegistersTheClassAndEnds) {
  for (const wchar_t* args : {L"/regserver", L"-REGSERVER", L"-RegServer"}) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey.c_str());
    EXPECT_EQ(RunProgram(args), 0u) << Narrow(args);
    EXPECT_EQ(ClassesRootText(kClassKey + L"\\LocalServer32"), ProgramPath()) << Narrow(args);
    EXPECT_EQ(ClassesRootText(kClassKey, L"Sockets"), L"1");
    EXPECT_EQ(ClassesRootText(kClassKey, L"Web"), L"1");
    EXPECT_EQ(ClassesRootText(L"VaskServer.VuvUza\\Clsid"),
              L"{6DA95412-FF08-46DB-938C-7EFA132F451B}");
    EXPECT_TRUE(ServerProcesses().empty());
  }
  ITypeLib* lib = nullptr;
  const GUID libId = {0x8ff79b75, 0x6acc, 0x4f77, {0x85, 0x40, 0x5e, 0x34, 0x4b, 0xe1, 0xe2, 0x07}};
  ASSERT_EQ(LoadRegTypeLib(libId, 1, 0, 0, &lib), S_OK);
  lib->Release();
}

// COM starts the program ("-Embedding") for a creation by program id; the
// card is read early-bound and late-bound on that object; the program ends
// after the last release.
TEST_F(Program, AutomationStartServesTheCardReadAndEndsAfterTheLastRelease) {
  ::IVuvUza* object = CreateByProgId();
  ASSERT_NE(object, nullptr);
  const std::vector<DWORD> servers = ServerProcesses();
  ASSERT_EQ(servers.size(), 1u);
  HANDLE server = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, servers[0]);
  ASSERT_NE(server, nullptr);

  // Early-bound: vMsg comes back as passed, ADtId and vRest as VT_I4.
  const CardRead read = ReadEarly(object, kCards[0], u"未改 unchanged");
  ASSERT_EQ(read.hr, S_OK);
  ASSERT_EQ(read.dtIdType, VT_I4);
  ASSERT_EQ(read.restType, VT_I4);
  EXPECT_EQ(read.rest, 11);
  EXPECT_EQ(read.msg, u"未改 unchanged");
  const LONG slot = read.dtId;
  EXPECT_GE(slot, 0);
  EXPECT_LT(slot, 30);
  const std::string record = RecordEarly(object, slot);
  EXPECT_NE(record.find("vd_card_id=\"" + kCards[0] + "\""), std::string::npos) << record;

  // A card the head office does not know: vMsg is written.
  const CardRead missing = ReadEarly(object, "9999", u"x");
  EXPECT_EQ(missing.hr, S_OK);
  EXPECT_EQ(missing.rest, -11);
  EXPECT_EQ(missing.msg, u"没有找到该卡！");

  // ChangeCardStatus reads ADtId: a slot the object lacks leaves it as it was
  // and answers -13.
  {
    OwnedVariant dtId, rest;
    (*dtId.get()).vt = VT_I4;
    (*dtId.get()).lVal = 35;
    BSTR empty = ToBstr(u"");
    BSTR msg = ToBstr(u"keep");
    EXPECT_EQ(object->ChangeCardStatus(empty, empty, 1, empty, dtId.get(), &msg, rest.get()), S_OK);
    EXPECT_EQ((*dtId).vt, VT_I4);
    EXPECT_EQ((*dtId).lVal, 35);
    EXPECT_EQ((*rest).vt, VT_I4);
    EXPECT_EQ((*rest).lVal, -13);
    EXPECT_EQ(FromBstr(msg), u"keep");
    SysFreeString(empty);
    SysFreeString(msg);
  }

  // Late-bound through IDispatch with the dispatch ids: GetCardInfo is 301,
  // AS_GetRecords 20000001; arguments last to first.
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(L"GetCardInfo");
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 301);
  OwnedVariant dtId, rest;
  BSTR msg = ToBstr(u"keep");
  ASSERT_EQ(LateGetCardInfo(dispatch, cb::Utf8ToUtf16(kCards[1]), dtId.get(), &msg, rest.get()),
            S_OK);
  ASSERT_EQ((*dtId).vt, VT_I4);
  ASSERT_EQ((*rest).vt, VT_I4);
  EXPECT_EQ((*rest).lVal, 11);
  EXPECT_EQ((*dtId).lVal, (slot + 2) % 30);  // the counter is the process's
  EXPECT_EQ(FromBstr(msg), u"keep");

  const std::string provider = "dsGetCardInfo" + std::to_string((*dtId).lVal);
  LONG recs = 0;
  OwnedVariant packet;
  ASSERT_EQ(LateGetRecords(dispatch, cb::Utf8ToUtf16(provider), 1, &recs, packet.get()), S_OK);
  ASSERT_EQ((*packet).vt, VT_ARRAY | VT_UI1);
  const std::string late = FromVariant(*packet).AsStr();
  EXPECT_NE(late.find("vd_card_id=\"" + kCards[1] + "\""), std::string::npos) << late;
  EXPECT_EQ(recs, 1);

  // An error that leaves the object (an ADtId that is no number): the call
  // fails with E_UNEXPECTED and the message.
  OwnedVariant bad;
  (*bad.get()).vt = VT_BSTR, (*bad.get()).bstrVal = ToBstr(u"abc");
  EXCEPINFO excep{};
  EXPECT_EQ(LateChangeCardStatus(dispatch, bad.get(), &msg, rest.get(), &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_UNEXPECTED);
  EXPECT_FALSE(FromBstr(excep.bstrDescription).empty());
  FreeExcepInfo(excep);
  SysFreeString(msg);

  // Still served while one reference is held.
  object->Release();
  EXPECT_EQ(WaitForSingleObject(server, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  dispatch->Release();
  EXPECT_EQ(WaitForSingleObject(server, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(server, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(server);
}

// The Windows client tool reads a card as a person at a terminal would.
TEST_F(Program, TheClientToolPrintsTheCardsRecord) {
  const std::wstring out = HostPath(Env("CB_PROGRAM_DIR") + "/vuvuza.out");
  Process tool(HostPath(CB_VUVUZA_EXE), L"GetCardInfo " + Widen(kCards[0]), out);
  ASSERT_EQ(tool.Wait(60000), 0u) << ReadFile(out);
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("vRest: 11 (read done: the record follows)"), std::string::npos) << text;
  EXPECT_NE(text.find(kCards[0]), std::string::npos) << text;
  EXPECT_NE(text.find("vd_card_id"), std::string::npos) << text;
  // The program that COM started for it has ended.
  EXPECT_TRUE(WaitUntil([] { return ServerProcesses().empty(); }));
}

// A program started by hand serves ten terminals' processes at once, each
// object in an apartment thread of its own with a slot number of its own; a
// second start ends at once; the end of the session ends the program.
TEST_F(Program, TenTerminalsAtOnceASecondInstanceAndTheEndOfTheSession) {
  Process server(ProgramPath(), L"");
  ASSERT_NE(server.handle, nullptr);
  const HWND window = MainWindow(server.pid);
  ASSERT_NE(window, nullptr) << "the program did not reach its message loop";
  wchar_t caption[64] = {};
  GetWindowTextW(window, caption, 64);
  EXPECT_EQ(std::wstring(caption), L"VuvUza服务器");
  const int idleThreads = ThreadsOf(server.pid);

  // A second instance ends at once, silently, and the first goes on.
  EXPECT_EQ(RunProgram(L"", 30000), 0u);
  EXPECT_EQ(server.Wait(0), std::nullopt);

  constexpr int kClients = 10;
  const std::string tag = std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateSemaphoreA(nullptr, 0, kClients, ("cb_ready_" + tag).c_str());
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, ("cb_go_" + tag).c_str());
  std::vector<Process> clients;
  std::vector<std::wstring> outs;
  for (int i = 0; i < kClients; ++i) {
    outs.push_back(HostPath(Env("CB_PROGRAM_DIR") + "/client" + std::to_string(i) + ".out"));
    clients.emplace_back(HostPath(CB_PROGRAM_CLIENT_EXE),
                         Widen(kCards[i % 2] + " cb_ready_" + tag + " cb_go_" + tag), outs.back());
  }
  int holding = 0;
  while (holding < kClients && WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0) ++holding;
  EXPECT_EQ(holding, kClients);
  // Every object has its apartment thread while its terminal holds it.
  EXPECT_GE(ThreadsOf(server.pid), idleThreads + kClients);
  SetEvent(go);
  std::set<int> slots;
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(clients[i].Wait(60000), 0u) << ReadFile(outs[i]);
    int slot = -1;
    std::sscanf(ReadFile(outs[i]).c_str(), "slot %d", &slot);
    slots.insert(slot);
  }
  EXPECT_EQ(slots.size(), static_cast<size_t>(kClients));
  EXPECT_GE(*slots.begin(), 0);
  EXPECT_LT(*slots.rbegin(), 30);
  CloseHandle(ready);
  CloseHandle(go);

  // Released: their threads end, the program goes on serving.
  EXPECT_TRUE(WaitUntil([&] { return ThreadsOf(server.pid) < idleThreads + kClients; }));
  EXPECT_EQ(server.Wait(1000), std::nullopt);

  EndSession(window);
  EXPECT_EQ(server.Wait(30000), 0u);
}

struct WindowSearch {
  DWORD pid;
  const std::wstring* caption;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  wchar_t text[64] = {};
  GetWindowTextW(w, text, 64);
  if (owner == search->pid && *search->caption == text) search->found = w;
  return search->found == nullptr;
}

// The top-level window of process pid captioned caption, or null.
HWND WindowOf(DWORD pid, const std::wstring& caption) {
  WindowSearch search{pid, &caption};
  EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A branch database without the program's variables: the check's box comes
// before the main window, and when it is closed the program ends by itself
// with the check's status.
TEST_F(Program, AFailedDatabaseCheckShowsItsBoxAndEndsTheProgram) {
  cb::platform::Win32Registry registry;
  const auto connection =
      registry.ReadValue(cb::platform::RegRoot::LocalMachine, "SOFTWARE\\morvel", "Connection");
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(registry.WriteValue(
      cb::platform::RegRoot::LocalMachine, "SOFTWARE\\morvel", "Connection",
      cb::platform::RegValue::String("Driver=SQLite3;Database=" + Env("CB_PROGRAM_DIR") +
                                     "/empty.db")));
  Process server(ProgramPath(), L"");
  HWND box = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (box = WindowOf(server.pid, L"提示")) != nullptr; }));
  EXPECT_EQ(FindWindowW(cb::server::kHiddenWindowClass, nullptr), nullptr);
  if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(server.Wait(30000), 3u);
  registry.WriteValue(cb::platform::RegRoot::LocalMachine, "SOFTWARE\\morvel", "Connection",
                      *connection);
}

// "关闭" in the icon's menu ends the program at once, though a terminal still
// holds an object.
TEST_F(Program, CloseFromTheIconsMenuEndsTheProgramWhileATerminalHoldsAnObject) {
  Process server(ProgramPath(), L"");
  ASSERT_NE(MainWindow(server.pid), nullptr) << "the program did not reach its message loop";
  ::IVuvUza* object = CreateByProgId();
  ASSERT_NE(object, nullptr);
  const HWND form = WindowOf(server.pid, L"VuvUza服务端");
  ASSERT_NE(form, nullptr) << "no main form";
  PostMessageW(form, WM_COMMAND, ID_ATCLOSE, 0);
  EXPECT_EQ(server.Wait(30000), 0u);
  object->Release();  // the server has gone: only the proxy goes
}

// "-UnregServer" leaves no entry of the class.
TEST_F(Program, UnregServerLeavesNoClassEntry) {
  ASSERT_EQ(RunProgram(L"-RegServer"), 0u);
  EXPECT_EQ(RunProgram(L"/UNREGSERVER"), 0u);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(ClassesRootText(L"VaskServer.VuvUza"), std::nullopt);
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(L"VaskServer.VuvUza", &clsid), S_OK);
  EXPECT_EQ(CreateByProgId(), nullptr);
  // And it may run again on nothing.
  EXPECT_EQ(RunProgram(L"-unregserver"), 0u);
}

}  // namespace
