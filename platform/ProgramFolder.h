// Port: where the program's executable file lies.
#pragma once

#include <string>

namespace cb::platform {

class ProgramFolder {
 public:
  virtual ~ProgramFolder() = default;

  // The folder of the running program's executable file, ending in the path
  // separator ("/" on Linux). Empty when the system cannot tell. Any thread;
  // never throws.
  virtual std::string Path() const = 0;
};

}  // namespace cb::platform
