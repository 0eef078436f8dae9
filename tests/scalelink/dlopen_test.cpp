// Loads the built library as a calling program does (LoadLibraryW on Windows, dlopen
// elsewhere) and calls the five exports by name. Only calls that end quickly under real
// pauses are made here.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "scalelink/TempFolder.h"
#include "scalelink/Unit1.h"
#include "tools/scalecomm/ScaleComm.h"

namespace {

// The signatures a calling program declares for the exports.
using DibCtrlFn = int32_t(SCALELINK_CALL*)(const char*, int32_t, const char*, int32_t);
using CtrlFn = int32_t(SCALELINK_CALL*)(const char*, const char*);
using DescribeFn = int32_t(SCALELINK_CALL*)(const char*, int32_t, int32_t, int32_t, const char*,
                                            const char*, const char*);
using DesSendFn = int32_t(SCALELINK_CALL*)(const char*, int32_t, int32_t, int32_t, const char*,
                                           int32_t);
using SendFn = int32_t(SCALELINK_CALL*)(const char*, const char*, int32_t, int32_t, int32_t,
                                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                        int32_t, int32_t, int32_t);
// The build fails if a declaration in the header drifts from the signature a caller uses, which
// would otherwise show only as a bad call through the pointer that Find returns.
static_assert(std::is_same_v<DibCtrlFn, decltype(&F_DibCtrl)>);
static_assert(std::is_same_v<CtrlFn, decltype(&F_Ctrl)>);
static_assert(std::is_same_v<DescribeFn, decltype(&F_Describe)>);
static_assert(std::is_same_v<DesSendFn, decltype(&F_DesSend)>);
static_assert(std::is_same_v<SendFn, decltype(&F_Send)>);

class LoadedLibrary : public testing::Test {
 protected:
#ifdef _WIN32
  // The DLL lies beside the test program, where the loader looks first.
  void SetUp() override {
    handle_ = LoadLibraryW(L"scalelink.dll");
    // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs, hence its
    // null check.
    ASSERT_NE(handle_, nullptr) << "LoadLibraryW: error " << GetLastError();
    Resolve();
  }
  void TearDown() override {
    if (handle_) FreeLibrary(handle_);
  }
  template <typename Fn>
  Fn Find(const char* name) {
    const FARPROC symbol = GetProcAddress(handle_, name);
    // EXPECT rather than ASSERT, because ASSERT_* works only in functions returning void; a
    // missing name is reported and gives nullptr.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(symbol));
  }
  HMODULE handle_ = nullptr;
#else
  void SetUp() override {
    // RTLD_NOW resolves every undefined symbol at load, so a missing dependency fails here rather
    // than at the first call; RTLD_LOCAL keeps the library's symbols from resolving later loads.
    handle_ = dlopen(SCALELINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    Resolve();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
  }
  void* handle_ = nullptr;
#endif

  // Runs only after the handle is known to be valid; each missing name is reported on its own and
  // leaves its pointer null.
  void Resolve() {
    dibCtrl = Find<DibCtrlFn>("F_DibCtrl");
    ctrl = Find<CtrlFn>("F_Ctrl");
    describe = Find<DescribeFn>("F_Describe");
    desSend = Find<DesSendFn>("F_DesSend");
    send = Find<SendFn>("F_Send");
  }

  // The communication program's stand-in on the folder, whose exchange files exist already.
  std::unique_ptr<scalecomm::ScaleComm> StartComm() {
    // The exchange files are created before ScaleComm starts, so the exports find them at once and
    // spend no waits on missing files; markDelayMs 0 sets no delay before marking.
    folder.Write("TX.TXT", "");
    folder.Write("CTRL.TXT", "");
    scalecomm::ScaleCommOptions options;
    options.folder = folder.path();
    options.markDelayMs = 0;
    auto comm = std::make_unique<scalecomm::ScaleComm>(options);
    comm->Start();
    return comm;
  }

  DibCtrlFn dibCtrl = nullptr;
  CtrlFn ctrl = nullptr;
  DescribeFn describe = nullptr;
  DesSendFn desSend = nullptr;
  SendFn send = nullptr;
  TempFolder folder;
};

TEST_F(LoadedLibrary, DibCtrlWritesTheControlFileWithANullAddress) {
  folder.Write("DIBCTRL.TXT", "");
  // The 3 shows up as COM3 and the 5 as the two-digit 05 in the -d line, while the null address
  // leaves the -P line empty. The last 17 bytes are the final CRLF-ended line plus an empty line.
  EXPECT_EQ(dibCtrl(folder.Dir().c_str(), 5, nullptr, 3), 0);
  const std::string control = folder.Read("DIBCTRL.TXT");
  EXPECT_EQ(control.substr(0, 11), "-t TX.TXT\r\n");
  EXPECT_NE(control.find("\r\n-p COM3\r\n-P \r\n"), std::string::npos);
  EXPECT_EQ(control.substr(control.size() - 17), "\r\n-d 05#:3000\r\n\r\n");
}

TEST_F(LoadedLibrary, CtrlWritesANullCommandAsALineEnd) {
  folder.Write("CTRL.TXT", "old\r\n");
  // The old content is replaced, not added to.
  EXPECT_EQ(ctrl(folder.Dir().c_str(), nullptr), 0);
  EXPECT_EQ(folder.Read("CTRL.TXT"), "\r\n");
}

TEST_F(LoadedLibrary, RecordExportsFailAtOnceOnBadText) {
  // A lone 0xB0 lead byte, or a lead byte before ASCII, cannot be converted, and a 300-byte folder
  // exceeds the path limit. Each call returns -1 before any file is created, so the folder stays
  // empty.
  EXPECT_EQ(send("\xB0", folder.Dir().c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12), -1);
  EXPECT_EQ(desSend(folder.Dir().c_str(), 1, 2, 3, "\xB0\x41", 1), -1);
  const std::string tooLong(300, 'd');
  EXPECT_EQ(send("AB", tooLong.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12), -1);
  EXPECT_TRUE(folder.Empty());
}

TEST_F(LoadedLibrary, DescribeWithNullFolderAndOnlyAsterisksReturnsAtOnce) {
  // All three lines are a single asterisk, so there is nothing to send and the null folder is
  // never used.
  EXPECT_EQ(describe(nullptr, 1, 2, 3, "*", "*", "*"), 0);
}

TEST_F(LoadedLibrary, SendHandsARecordWithANullNameToTheCommunicationProgram) {
  const auto comm = StartComm();
  // A null name is taken as an empty one: the record is 130 bytes plus CRLF, its name field at 16
  // to 34 is all blanks, and the 'T' at index 2 has been replaced by ScaleComm's '*'.
  EXPECT_EQ(send(nullptr, folder.Dir().c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12), 0);
  const std::string done = folder.Read("TX.TXT");
  ASSERT_EQ(done.size(), 132u);
  EXPECT_EQ(done.substr(0, 7), "01*202M");
  EXPECT_EQ(done.substr(16, 19), std::string(19, ' '));
  EXPECT_EQ(done.substr(130), "\r\n");
}

TEST_F(LoadedLibrary, DesSendAndDescribeHandTheirLinesToTheCommunicationProgram) {
  const auto comm = StartComm();
  // Each call returns only after ScaleComm has marked its records, so MarkedRecords is complete by
  // the time it is read.
  EXPECT_EQ(desSend(folder.Dir().c_str(), 1, 2, 3, "\xD6\xD0", 7), 0);
  EXPECT_EQ(describe(folder.Dir().c_str(), 4, 5, 6, "*", " x ", nullptr), 0);
  // Line 1 skipped, line 2 trimmed, the missing line 3 sent as blanks.
  EXPECT_EQ(comm->MarkedRecords(),
            (std::vector<std::string>{"01T3020000037\xAA\xC8" + std::string(17, ' '),
                                      "04T3050000062x" + std::string(18, ' '),
                                      "04T3050000063" + std::string(19, ' ')}));
}

#ifdef _WIN32
// The export table names each function at its ordinal, 1 to 5.
TEST_F(LoadedLibrary, OrdinalsReachTheNamedExports) {
  const char* const names[] = {"F_DibCtrl", "F_Ctrl", "F_Describe", "F_DesSend", "F_Send"};
  // MAKEINTRESOURCEA turns the ordinal into the form GetProcAddress takes for lookup by ordinal,
  // and each ordinal must give the same address as the lookup by name.
  for (WORD ordinal = 1; ordinal <= 5; ++ordinal) {
    SCOPED_TRACE(names[ordinal - 1]);
    EXPECT_EQ(GetProcAddress(handle_, MAKEINTRESOURCEA(ordinal)),
              GetProcAddress(handle_, names[ordinal - 1]));
  }
  // There is no sixth ordinal, so exactly these five are exported by ordinal.
  EXPECT_EQ(GetProcAddress(handle_, MAKEINTRESOURCEA(6)), nullptr);
}
#endif

}  // namespace
