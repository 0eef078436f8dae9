// Locales made for a test in a folder of its own (name it in LOCPATH): each
// holds only the number settings of one of the system's locales, copied from
// the locale sources of the package "locales" (about a second each).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes/TempDir.h"

namespace cb::fakes {

class TestLocales {
 public:
  // Makes the locale "<from>.UTF-8" whose LC_NUMERIC is that of `from`
  // ("de_DE"); false when it cannot be made.
  bool Make(const std::string& from) {
    const std::string source = dir_.File(from + ".src");
    WriteFileBytes(source, "LC_NUMERIC\ncopy \"" + from + "\"\nEND LC_NUMERIC\n");
    const std::string command = "localedef -c -i '" + source + "' -f UTF-8 '" +
                                dir_.File(from + ".UTF-8") + "' >/dev/null 2>&1";
    std::system(command.c_str());  // -c: warns of the categories it lacks, exits 1
    return std::filesystem::exists(dir_.File(from + ".UTF-8") + "/LC_NUMERIC");
  }
  // The folder to name in LOCPATH.
  std::string Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
};

}  // namespace cb::fakes
