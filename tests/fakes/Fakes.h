// In-memory fakes of the platform ports, for tests. Each is thread-safe where
// its port says "any thread".
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/RegistryTree.h"

namespace cb::fakes {

class FakeProgramFolder : public platform::ProgramFolder {
 public:
  explicit FakeProgramFolder(std::string path = "/opt/cardbridge/") : path(std::move(path)) {}
  std::string Path() const override { return path; }
  std::string path;
};

class FakeClock : public platform::Clock {
 public:
  DateParts Now() const override;
  std::string DateSeparator() const override;
  std::string TimeSeparator() const override;
  void Set(const DateParts& now);
  void SetSeparators(std::string date, std::string time);

 private:
  mutable std::mutex mutex_;
  DateParts now_{2024, 5, 17, 14, 3, 7, 45};
  std::string date_separator_ = "/";
  std::string time_separator_ = ":";
};

// Files as a map from path to bytes. A folder in `unwritable_folders` (with
// its trailing "/") refuses every write; a path in `held_by_other` is held
// open for writing by someone else.
class FakeFileSystem : public platform::FileSystem {
 public:
  bool FileExists(const std::string& path) const override;
  bool AppendShared(const std::string& path, std::string_view bytes) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) const override {
    ++whole_reads_;
    return Read(path);
  }
  // The number of the file's last change: every write gives a new stamp.
  std::optional<platform::FileStamp> Stamp(const std::string& path) const override;
  // How many times ReadWholeFile was called.
  int WholeReads() const { return whole_reads_; }

  // For tests and the profile fake.
  std::optional<std::string> Read(const std::string& path) const;
  bool Replace(const std::string& path, std::string content);
  void Put(const std::string& path, std::string content);
  void SetUnwritable(const std::string& folder);
  void SetHeldByOther(const std::string& path);

 private:
  bool Writable(const std::string& path) const;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, uint64_t> versions_;  // the last change of each path
  mutable std::atomic<int> whole_reads_{0};
  std::set<std::string> unwritable_folders_;
  std::set<std::string> held_by_other_;
};

// INI files kept in a FakeFileSystem, with the profile service's rules.
class FakeProfile : public platform::Profile {
 public:
  explicit FakeProfile(FakeFileSystem& files) : files_(files) {}
  std::string ReadString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& default_value) override;
  bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override;

 private:
  FakeFileSystem& files_;
};

// The registry in memory; `read_only` refuses every change.
class FakeRegistry : public platform::Registry {
 public:
  std::optional<platform::RegValue> ReadValue(platform::RegRoot root, const std::string& key,
                                              const std::string& name) override;
  bool KeyExists(platform::RegRoot root, const std::string& key) override;
  bool CreateKey(platform::RegRoot root, const std::string& key) override;
  bool WriteValue(platform::RegRoot root, const std::string& key, const std::string& name,
                  const platform::RegValue& value) override;
  bool DeleteValue(platform::RegRoot root, const std::string& key,
                   const std::string& name) override;
  bool DeleteKey(platform::RegRoot root, const std::string& key) override;

  bool read_only = false;

 private:
  std::mutex mutex_;
  platform::RegistryTree tree_;
};

struct ShownBox {
  std::string text, caption;
  platform::MessageIcon icon;
};

class RecordingMessageBoxes : public platform::MessageBoxes {
 public:
  void Show(const std::string& text, const std::string& caption,
            platform::MessageIcon icon) override;
  std::vector<ShownBox> Boxes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ShownBox> boxes_;
};

class FakeTimer : public platform::Timer {
 public:
  void SetInterval(uint32_t ms) override { interval_ = ms; }
  uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }
  // One tick, as the loop would give it (only while enabled with an interval).
  void Fire() {
    if (enabled_ && interval_ > 0 && OnTick) OnTick();
  }

 private:
  uint32_t interval_ = 0;
  bool enabled_ = false;
};

class FakeEventLoop : public platform::EventLoop {
 public:
  std::unique_ptr<platform::Timer> CreateTimer() override;
  void RequestQuit() override { ++quit_requests; }
  // The timers created, in order (owned by their creators).
  std::vector<FakeTimer*> timers;
  int quit_requests = 0;
};

// A database that answers the statements it is given answers for; records
// the connection strings it is handed.
class FakeDbConnection : public platform::DbConnection {
 public:
  struct Script {
    std::mutex mutex;
    std::vector<std::string> connect_strings;
    bool refuse_connect = false;
    std::map<std::string, platform::DbResultSet> answers;  // by statement
  };
  explicit FakeDbConnection(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  void Connect(const std::string& connection_string) override;
  void Disconnect() noexcept override { connected_ = false; }
  bool Connected() const override { return connected_; }
  platform::DbResultSet Query(const std::string& sql, int timeout_seconds) override;

 private:
  std::shared_ptr<Script> script_;
  bool connected_ = false;
};

// All fakes wired into one Env, made current while the object lives.
// Host lookups answered from a table; a name not in it resolves to nothing.
// Counts the lookups made.
class FakeHostLookup final : public platform::HostLookup {
 public:
  void Set(const std::string& host, std::vector<platform::IPv4> addresses) {
    std::lock_guard lock(mutex_);
    table_[host] = std::move(addresses);
  }
  std::vector<platform::IPv4> LookupIPv4(const std::string& host) override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    auto it = table_.find(host);
    return it == table_.end() ? std::vector<platform::IPv4>{} : it->second;
  }
  int Lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<platform::IPv4>> table_;
  int lookups_ = 0;
};

class FakeEnv {
 public:
  FakeEnv();
  ~FakeEnv();
  FakeEnv(const FakeEnv&) = delete;
  FakeEnv& operator=(const FakeEnv&) = delete;

  FakeProgramFolder program_folder;
  FakeClock clock;
  FakeFileSystem files;
  FakeProfile profile{files};
  FakeRegistry registry;
  RecordingMessageBoxes message_boxes;
  FakeEventLoop event_loop;
  FakeHostLookup host_lookup;
  std::shared_ptr<FakeDbConnection::Script> db = std::make_shared<FakeDbConnection::Script>();
  platform::Env env;
};

}  // namespace cb::fakes
