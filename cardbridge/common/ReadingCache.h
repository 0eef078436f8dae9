// The readings of the last few texts, for texts that are read again and again
// unchanged (a service description fetched before every call, a layout file
// reread at every reopening): a text equal to one read before is not read
// again. Keyed by the whole text, so a changed text is always read afresh.
// Any thread: lookups hold a lock only to compare and copy a pointer; the
// reading itself runs outside it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace cb {

template <typename T, size_t N = 4>
class ReadingCache {
 public:
  // The reading kept for `text` read with `how` (what else the reading
  // depends on); else what `read()` answers, kept in place of the oldest
  // reading. What `read()` throws passes through, and nothing is kept then.
  template <typename Read>
  std::shared_ptr<const T> Get(std::string_view text, std::string_view how, Read&& read) {
    if (std::shared_ptr<const T> kept = Find(text, how)) return kept;
    auto value = std::make_shared<const T>(read());
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.Is(text, how)) return e.value;  // read by another thread meanwhile
    }
    entries_[next_] = {std::string(text), std::string(how), value};
    next_ = (next_ + 1) % N;
    return value;
  }

  // The reading kept for `text` read with `how`; null when none is.
  std::shared_ptr<const T> Find(std::string_view text, std::string_view how) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.Is(text, how)) return e.value;
    }
    return nullptr;
  }

  // Keeps a reading made elsewhere, unless one is kept for the text already.
  void Put(std::string_view text, std::string_view how, std::shared_ptr<const T> value) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.Is(text, how)) return;
    }
    entries_[next_] = {std::string(text), std::string(how), std::move(value)};
    next_ = (next_ + 1) % N;
  }

 private:
  struct Entry {
    std::string text;
    std::string how;
    std::shared_ptr<const T> value;
    bool Is(std::string_view t, std::string_view h) const { return value && how == h && text == t; }
  };

  std::mutex mutex_;
  std::array<Entry, N> entries_;
  size_t next_ = 0;  // the entry to replace next
};

}  // namespace cb
