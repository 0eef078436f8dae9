// ProgramFolder port on Linux: the folder of /proc/self/exe.
#pragma once

#include "platform/ProgramFolder.h"

namespace cb::platform {

class ProgramFolderProc : public ProgramFolder {
 public:
  std::string Path() const override;
};

}  // namespace cb::platform
