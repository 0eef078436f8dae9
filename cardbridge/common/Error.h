// The one error type for cardbridge's own failures. It carries the message text
// that callers show, log or hand back to terminals; nothing else travels with it.
#pragma once

#include <exception>
#include <string>

namespace cb {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A list position outside the list ("List index out of bounds (%d)").
class EListError : public Exception {
 public:
  explicit EListError(int index);
};

// A value that cannot take the type asked of it.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A field or table rule of the in-memory data sets.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// printf-style formatting into a std::string (the system's message patterns
// are printf patterns).
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cb
