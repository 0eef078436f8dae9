// UTF-8 <-> UTF-16 for the W calls of the Win32 adapters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cb::platform::win32 {

// Invalid UTF-8 becomes U+FFFD; never throws but for memory.
std::wstring Widen(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The text of a Win32 error code (FormatMessageW), without the line end.
std::string ErrorText(unsigned long code);

// The process's arguments without its name, from its wide command line split
// as the system splits it (CommandLineToArgvW), in UTF-8.
std::vector<std::string> CommandLineArguments();

}  // namespace cb::platform::win32
