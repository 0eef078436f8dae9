// The message of the error that a call raises, for tests that check messages.
#pragma once

#include <exception>
#include <string>

namespace cb::test {

// The error's message, or "(no error)" when the call returns normally.
template <typename Fn>
std::string MessageOf(Fn&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace cb::test
