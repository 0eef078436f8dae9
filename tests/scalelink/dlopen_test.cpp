// Loads the built library as a calling program does and calls the five exports by name.
// Only calls that end quickly under real pauses are made here.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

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
static_assert(std::is_same_v<DibCtrlFn, decltype(&F_DibCtrl)>);
static_assert(std::is_same_v<CtrlFn, decltype(&F_Ctrl)>);
static_assert(std::is_same_v<DescribeFn, decltype(&F_Describe)>);
static_assert(std::is_same_v<DesSendFn, decltype(&F_DesSend)>);
static_assert(std::is_same_v<SendFn, decltype(&F_Send)>);

class LoadedLibrary : public testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(SCALELINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    dibCtrl = Find<DibCtrlFn>("F_DibCtrl");
    ctrl = Find<CtrlFn>("F_Ctrl");
    describe = Find<DescribeFn>("F_Describe");
    desSend = Find<DesSendFn>("F_DesSend");
    send = Find<SendFn>("F_Send");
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

  DibCtrlFn dibCtrl = nullptr;
  CtrlFn ctrl = nullptr;
  DescribeFn describe = nullptr;
  DesSendFn desSend = nullptr;
  SendFn send = nullptr;
  TempFolder folder;

 private:
  void* handle_ = nullptr;
};

TEST_F(LoadedLibrary, DibCtrlWritesTheControlFileWithANullAddress) {
  folder.Write("DIBCTRL.TXT", "");
  EXPECT_EQ(dibCtrl(folder.Dir().c_str(), 5, nullptr, 3), 0);
  const std::string control = folder.Read("DIBCTRL.TXT");
  EXPECT_EQ(control.substr(0, 11), "-t TX.TXT\r\n");
  EXPECT_NE(control.find("\r\n-p COM3\r\n-P \r\n"), std::string::npos);
  EXPECT_EQ(control.substr(control.size() - 17), "\r\n-d 05#:3000\r\n\r\n");
}

TEST_F(LoadedLibrary, CtrlWritesANullCommandAsALineEnd) {
  folder.Write("CTRL.TXT", "old\r\n");
  EXPECT_EQ(ctrl(folder.Dir().c_str(), nullptr), 0);
  EXPECT_EQ(folder.Read("CTRL.TXT"), "\r\n");
}

TEST_F(LoadedLibrary, RecordExportsFailAtOnceOnBadText) {
  EXPECT_EQ(send("\xB0", folder.Dir().c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12), -1);
  EXPECT_EQ(desSend(folder.Dir().c_str(), 1, 2, 3, "\xB0\x41", 1), -1);
  const std::string tooLong(300, 'd');
  EXPECT_EQ(send("AB", tooLong.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12), -1);
  EXPECT_TRUE(folder.Empty());
}

TEST_F(LoadedLibrary, DescribeWithNullFolderAndOnlyAsterisksReturnsAtOnce) {
  EXPECT_EQ(describe(nullptr, 1, 2, 3, "*", "*", "*"), 0);
}

TEST_F(LoadedLibrary, SendHandsARecordWithANullNameToTheCommunicationProgram) {
  folder.Write("TX.TXT", "");
  folder.Write("CTRL.TXT", "");
  scalecomm::ScaleCommOptions options;
  options.folder = folder.path();
  options.markDelayMs = 0;
  scalecomm::ScaleComm comm(options);
  comm.Start();
  EXPECT_EQ(send(nullptr, folder.Dir().c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 12), 0);
  const std::string done = folder.Read("TX.TXT");
  ASSERT_EQ(done.size(), 132u);
  EXPECT_EQ(done.substr(0, 7), "01*202M");
  EXPECT_EQ(done.substr(16, 19), std::string(19, ' '));
  EXPECT_EQ(done.substr(130), "\r\n");
}

}  // namespace
