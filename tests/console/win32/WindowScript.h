// Drives the console's windows from inside their own modal loops: a script of
// steps run by a thread timer, each step retried until it answers true (a window
// that has yet to appear), with a deadline after which every window of the
// thread is closed, so that a test never hangs.
#pragma once

// windows.h first: the other system headers need its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cb::testing_win32 {

class WindowScript {
 public:
  using Step = std::function<bool()>;

  explicit WindowScript(std::chrono::milliseconds deadline = std::chrono::seconds(30))
      : deadline_(deadline) {}
  ~WindowScript() { Stop(); }

  WindowScript& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }

  // Starts the timer; the steps run while the thread's message loop runs.
  void Start() {
    Current() = this;
    start_ = std::chrono::steady_clock::now();
    timer_ = SetTimer(nullptr, 0, 40, &WindowScript::Tick);
  }
  void Stop() {
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    if (Current() == this) Current() = nullptr;
  }

  bool Finished() const { return next_ == steps_.size(); }
  bool TimedOut() const { return timedOut_; }
  std::size_t StepsDone() const { return next_; }

 private:
  static WindowScript*& Current() {
    static WindowScript* current = nullptr;
    return current;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    WindowScript* s = Current();
    if (!s || s->running_) return;  // a step that waits in a nested loop
    s->running_ = true;
    if (s->next_ < s->steps_.size() && s->steps_[s->next_]()) ++s->next_;
    if (s->next_ < s->steps_.size() &&
        std::chrono::steady_clock::now() - s->start_ > s->deadline_) {
      s->timedOut_ = true;
      s->next_ = s->steps_.size();
      CloseAll();
    }
    s->running_ = false;
    if (s->Finished()) s->Stop();
  }

  static BOOL CALLBACK CloseOne(HWND w, LPARAM) {
    if (IsWindowVisible(w)) PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
  }
  static void CloseAll() { EnumThreadWindows(GetCurrentThreadId(), &WindowScript::CloseOne, 0); }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::chrono::milliseconds deadline_;
  std::chrono::steady_clock::time_point start_;
  UINT_PTR timer_ = 0;
  bool running_ = false;
  bool timedOut_ = false;
};

namespace detail {

struct WindowQuery {
  const std::wstring* caption;
  const wchar_t* cls;
  HWND owner;
  HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND w, LPARAM lp) {
  auto* q = reinterpret_cast<WindowQuery*>(lp);
  if (!IsWindowVisible(w)) return TRUE;
  if (q->owner) {
    if (GetWindow(w, GW_OWNER) != q->owner) return TRUE;
  } else {
    wchar_t text[256] = {};
    wchar_t name[64] = {};
    GetWindowTextW(w, text, 256);
    GetClassNameW(w, name, 64);
    if (*q->caption != text || (q->cls && lstrcmpW(q->cls, name) != 0)) return TRUE;
  }
  q->found = w;
  return FALSE;
}

inline BOOL CALLBACK MatchMessageText(HWND w, LPARAM lp) {
  wchar_t cls[32] = {};
  wchar_t text[1024] = {};
  GetClassNameW(w, cls, 32);
  GetWindowTextW(w, text, 1024);
  if (lstrcmpiW(cls, L"Static") == 0 && text[0]) {
    *reinterpret_cast<std::wstring*>(lp) = text;
    return FALSE;
  }
  return TRUE;
}

}  // namespace detail

// The visible top-level window of this thread with the caption `caption`
// (optionally of the class `cls`), or null.
inline HWND FindThreadWindow(const std::wstring& caption, const wchar_t* cls = nullptr) {
  detail::WindowQuery q{&caption, cls, nullptr, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &detail::MatchWindow, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

// A visible window of this thread that `owner` owns, or null.
inline HWND FindOwnedWindow(HWND owner) {
  const std::wstring none;
  detail::WindowQuery q{&none, nullptr, owner, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &detail::MatchWindow, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

inline std::wstring TextOf(HWND w) {
  wchar_t text[1024] = {};
  GetWindowTextW(w, text, 1024);
  return text;
}

inline SIZE ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return {r.right - r.left, r.bottom - r.top};
}

inline SIZE OuterSize(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Presses a button as a click does, without waiting for what it starts (a
// click may open a nested modal window).
inline void Click(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

// The text of a message box: its static control with the message.
inline std::wstring MessageBoxText(HWND box) {
  std::wstring found;
  EnumChildWindows(box, &detail::MatchMessageText, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Holds Ctrl down in this thread's keyboard state while it lives, as a key
// handler that asks GetKeyState sees it.
class HeldKey {
 public:
  explicit HeldKey(BYTE key) : key_(key) { Set(0x80); }
  ~HeldKey() { Set(0); }

 private:
  void Set(BYTE state) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[key_] = state;
    SetKeyboardState(keys);
  }
  BYTE key_;
};

// Walks the picker's tree from My Computer to `folder`, opening each level,
// and selects it. Answers false while a level is not there yet.
inline bool SelectInTree(HWND tree, const std::filesystem::path& folder) {
  HTREEITEM item = TreeView_GetRoot(tree);
  TreeView_Expand(tree, item, TVE_EXPAND);
  std::vector<std::wstring> parts;
  for (const auto& p : folder) {
    const std::wstring s = p.wstring();
    if (s != L"\\" && s != L"/" && !s.empty()) parts.push_back(s);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    HTREEITEM child = TreeView_GetChild(tree, item);
    HTREEITEM match = nullptr;
    for (; child; child = TreeView_GetNextSibling(tree, child)) {
      wchar_t text[MAX_PATH] = {};
      TVITEMW it{};
      it.mask = TVIF_TEXT;
      it.hItem = child;
      it.pszText = text;
      it.cchTextMax = MAX_PATH;
      TreeView_GetItem(tree, &it);
      const std::wstring t = text;
      // A drive shows under the shell's name, which holds "C:".
      if (i == 0 ? t.find(parts[0]) != std::wstring::npos
                 : lstrcmpiW(t.c_str(), parts[i].c_str()) == 0) {
        match = child;
        break;
      }
    }
    if (!match) return false;
    item = match;
    if (i + 1 < parts.size()) TreeView_Expand(tree, item, TVE_EXPAND);
  }
  TreeView_SelectItem(tree, item);
  return true;
}

}  // namespace cb::testing_win32
