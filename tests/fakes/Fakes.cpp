/*
 * Implements the in-memory fakes declared in Fakes.h: a clock that returns whatever was set, a
 * file system kept as a map with a version number per write, an INI profile stored as files in
 * that file system, a registry tree with a read-only switch, a message-box recorder, an event loop
 * that hands out fake timers, and a scripted database connection. Most methods take their object's
 * own mutex. The database fake instead locks the mutex of its shared Script, so every connection
 * made by one FakeEnv records into the same place. FakeEnv wires its members into one
 * platform::Env and makes it current from construction until destruction.
 */
#include "fakes/Fakes.h"

#include "cardbridge/common/Error.h"
#include "platform/IniText.h"

namespace cb::fakes {

DateParts FakeClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}
std::string FakeClock::DateSeparator() const {
  std::lock_guard lock(mutex_);
  return date_separator_;
}
std::string FakeClock::TimeSeparator() const {
  std::lock_guard lock(mutex_);
  return time_separator_;
}
void FakeClock::Set(const DateParts& now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}
void FakeClock::SetSeparators(std::string date, std::string time) {
  std::lock_guard lock(mutex_);
  date_separator_ = std::move(date);
  time_separator_ = std::move(time);
}

namespace {

// Versions count across all fakes, so that two fakes never give one path
// the same stamp.
uint64_t NextVersion() {
  // The counter is shared by every FakeFileSystem in the process and is incremented before use.
  // The first stamp is 1, and stamps only grow, so a rewrite always differs from the stamp read
  // before it.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

// Takes no lock, so callers must already hold mutex_. The folder is everything up to and including
// the last '/': "/a/b.txt" gives "/a/". A path without '/' makes npos + 1 wrap to 0, which gives
// the folder "".
bool FakeFileSystem::Writable(const std::string& path) const {
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  return !unwritable_folders_.count(folder);
}

bool FakeFileSystem::FileExists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) > 0;
}

bool FakeFileSystem::AppendShared(const std::string& path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // A refused append leaves the content and version untouched. An accepted one creates the file
  // when it is missing.
  if (!Writable(path) || held_by_other_.count(path)) return false;
  files_[path].append(bytes);
  versions_[path] = NextVersion();
  return true;
}

// Gives nullopt for a missing file and sets only parts[0]. The other parts keep their defaults, so
// stamps differ only by version.
std::optional<platform::FileStamp> FakeFileSystem::Stamp(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (!files_.count(path)) return std::nullopt;
  const auto it = versions_.find(path);
  platform::FileStamp stamp;
  stamp.parts[0] = it == versions_.end() ? 0 : it->second;
  return stamp;
}

// Used by the profile fake and by tests. Unlike ReadWholeFile, it does not add to WholeReads.
std::optional<std::string> FakeFileSystem::Read(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  return it == files_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Checks only the folder, not held_by_other_. A file that someone else holds can still be
// replaced, which AppendShared would refuse.
bool FakeFileSystem::Replace(const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  if (!Writable(path)) return false;
  files_[path] = std::move(content);
  versions_[path] = NextVersion();
  return true;
}

// Skips both write checks, so tests can set up files even inside folders marked unwritable.
void FakeFileSystem::Put(const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(content);
  versions_[path] = NextVersion();
}

void FakeFileSystem::SetUnwritable(const std::string& folder) {
  std::lock_guard lock(mutex_);
  unwritable_folders_.insert(folder);
}

void FakeFileSystem::SetHeldByOther(const std::string& path) {
  std::lock_guard lock(mutex_);
  held_by_other_.insert(path);
}

// A missing file and a missing key both give default_value. Otherwise the value is looked up in
// the file's text.
std::string FakeProfile::ReadString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& default_value) {
  const auto content = files_.Read(file);
  if (!content) return default_value;
  return platform::IniLookup(*content, section, key).value_or(default_value);
}

// Rewrites the whole file through IniAssign, starting from empty text when the file is missing.
// Replace then makes it fail in an unwritable folder.
bool FakeProfile::WriteString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value) {
  const std::string content = files_.Read(file).value_or(std::string());
  return files_.Replace(file, platform::IniAssign(content, section, key, value));
}

// Returns a copy of the value, so later changes to the tree do not show through it.
std::optional<platform::RegValue> FakeRegistry::ReadValue(platform::RegRoot root,
                                                          const std::string& key,
                                                          const std::string& name) {
  std::lock_guard lock(mutex_);
  const platform::RegValue* v = tree_.Find(root, key, name);
  return v ? std::optional<platform::RegValue>(*v) : std::nullopt;
}

bool FakeRegistry::KeyExists(platform::RegRoot root, const std::string& key) {
  std::lock_guard lock(mutex_);
  return tree_.HasKey(root, key);
}

// An existing key counts as success even when read_only is set. Only actually adding a key is
// refused.
bool FakeRegistry::CreateKey(platform::RegRoot root, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (tree_.HasKey(root, key)) return true;
  if (read_only) return false;
  tree_.AddKey(root, key);
  return true;
}

bool FakeRegistry::WriteValue(platform::RegRoot root, const std::string& key,
                              const std::string& name, const platform::RegValue& value) {
  std::lock_guard lock(mutex_);
  if (read_only) return false;
  return tree_.Set(root, key, name, value);
}

// Deleting a value that is absent reports success even under read_only. Only a real removal is
// refused.
bool FakeRegistry::DeleteValue(platform::RegRoot root, const std::string& key,
                               const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!tree_.Find(root, key, name)) return true;
  if (read_only) return false;
  tree_.RemoveValue(root, key, name);
  return true;
}

// Same rule as DeleteValue: a key that is already gone is success, whatever read_only says.
bool FakeRegistry::DeleteKey(platform::RegRoot root, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!tree_.HasKey(root, key)) return true;
  if (read_only) return false;
  tree_.RemoveKey(root, key);
  return true;
}

void RecordingMessageBoxes::Show(const std::string& text, const std::string& caption,
                                 platform::MessageIcon icon) {
  std::lock_guard lock(mutex_);
  boxes_.push_back({text, caption, icon});
}

std::vector<ShownBox> RecordingMessageBoxes::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

// The pointer kept in timers does not own the timer. The caller owns it through the returned
// unique_ptr.
std::unique_ptr<platform::Timer> FakeEventLoop::CreateTimer() {
  auto timer = std::make_unique<FakeTimer>();
  timers.push_back(timer.get());
  return timer;
}

// Every connection string is recorded, refused ones included. connected_ is cleared before the
// refusal check, so a refused reconnect leaves the connection closed.
void FakeDbConnection::Connect(const std::string& connection_string) {
  std::lock_guard lock(script_->mutex);
  script_->connect_strings.push_back(connection_string);
  connected_ = false;
  if (script_->refuse_connect) throw Exception("Login failed");
  connected_ = true;
}

// Ignores the timeout and matches the statement by its exact full text. Querying while
// disconnected throws, and so does a statement without a scripted answer.
platform::DbResultSet FakeDbConnection::Query(const std::string& sql, int) {
  std::lock_guard lock(script_->mutex);
  if (!connected_) throw Exception("Connection is closed");
  const auto it = script_->answers.find(sql);
  if (it == script_->answers.end()) throw Exception("Invalid object name");
  return it->second;
}

// The factory captures the shared Script by value. Every connection it makes therefore shares one
// script, and that script outlives the FakeEnv while any connection holds it.
FakeEnv::FakeEnv() {
  env.program_folder = &program_folder;
  env.clock = &clock;
  env.files = &files;
  env.profile = &profile;
  env.registry = &registry;
  env.message_boxes = &message_boxes;
  env.event_loop = &event_loop;
  env.host_lookup = &host_lookup;
  env.new_db_connection = [script = db] { return std::make_unique<FakeDbConnection>(script); };
  platform::SetCurrentEnv(&env);
}

// Sets the current Env to null rather than restoring whatever was current before this object.
FakeEnv::~FakeEnv() {
  platform::SetCurrentEnv(nullptr);
}

}  // namespace cb::fakes
