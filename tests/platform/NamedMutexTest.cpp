// The single-instance lock: one holder per user, and out of other users' reach
// where the session gives no runtime folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes/ScopedEnv.h"
#include "fakes/TempDir.h"
#include "platform/NamedMutex.h"

namespace cb::platform {
namespace {

namespace fs = std::filesystem;

using fakes::ScopedEnv;

// A lock name of this test run alone, its places under /tmp removed after.
class LockName {
 public:
  LockName() : name_("cb_mutex_test_" + std::to_string(getpid())) { Clean(); }
  ~LockName() { Clean(); }
  const std::string& Name() const { return name_; }
  std::string TmpPlace(const std::string& suffix) const {
    return "/tmp/" + name_ + "-" + std::to_string(geteuid()) + suffix;
  }

 private:
  void Clean() {
    std::error_code ec;
    fs::remove_all(TmpPlace(""), ec);
    fs::remove_all(TmpPlace(".d"), ec);
  }
  std::string name_;
};

TEST(NamedMutex, OneHolderAtATimeInTheRuntimeFolderAndWithoutOne) {
  fakes::TempDir runtime;
  for (const bool withRuntime : {true, false}) {
    SCOPED_TRACE(withRuntime ? "XDG_RUNTIME_DIR" : "no XDG_RUNTIME_DIR");
    ScopedEnv env("XDG_RUNTIME_DIR",
                  withRuntime ? std::optional<std::string>(runtime.Path()) : std::nullopt);
    LockName lock;
    auto first = CreateNamedMutex(lock.Name());
    EXPECT_FALSE(first->AlreadyExists());
    EXPECT_TRUE(CreateNamedMutex(lock.Name())->AlreadyExists());
    first.reset();
    EXPECT_FALSE(CreateNamedMutex(lock.Name())->AlreadyExists());
    if (withRuntime) {
      EXPECT_TRUE(fs::exists(runtime.File(lock.Name())));
    } else {
      struct stat st {};
      ASSERT_EQ(lstat(lock.TmpPlace(".d").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, geteuid());
    }
  }
}

// Another local user creates and holds every name under /tmp that the lock
// could take, before the program starts: the program must not take that for
// a running instance of its own.
TEST(NamedMutex, AnotherUserCannotHoldItWithoutARuntimeFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
  LockName lock;
  // Our places, named before the child takes another user's id.
  const std::string file = lock.TmpPlace("");
  const std::string folder = lock.TmpPlace(".d");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(ready[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    umask(0);
    mkdir(folder.c_str(), 0777);
    for (const std::string& path : {file, folder + "/" + lock.Name()}) {
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
      if (fd >= 0) flock(fd, LOCK_EX);
    }
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  auto mine = CreateNamedMutex(lock.Name());
  EXPECT_FALSE(mine->AlreadyExists());

  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace cb::platform
