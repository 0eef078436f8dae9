// The system's own adapters of the class ports for suites that work on real
// files and databases: the POSIX ones on Linux, the Win32 ones on Windows.
#pragma once

#include <string>

#ifdef _WIN32
#include "platform/win32/OdbcConnectionW.h"
#include "platform/win32/Win32Adapters.h"
#else
#include "platform/posix/FileSystemPosix.h"
#include "platform/posix/OdbcConnection.h"
#include "platform/posix/ProfileFile.h"
#endif

namespace cb::fakes {

#ifdef _WIN32
using RealFileSystem = platform::Win32FileSystem;
using RealProfile = platform::Win32Profile;
using RealOdbcConnection = platform::OdbcConnectionW;
// A file's path as the ODBC driver reads it: under Wine, odbc32 hands the
// connection to the host's unixODBC, whose drivers take host paths
// (wine_get_unix_file_name); on Windows itself, the path as it is.
std::string DriverPath(const std::string& path);
#else
using RealFileSystem = platform::FileSystemPosix;
using RealProfile = platform::ProfileFile;
using RealOdbcConnection = platform::OdbcConnection;
inline std::string DriverPath(const std::string& path) {
  return path;
}
#endif

}  // namespace cb::fakes
