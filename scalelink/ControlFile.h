#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scalelink/ExchangeEnv.h"

// The two exports that carry no record: the communication program's control file and a
// single command. Results are 0 for success and -1 for failure.
namespace scalelink {

// The 24 option lines of the control file, each followed by CR LF.
std::string ControlText(std::int32_t scaleNo, std::string_view ipAddr, std::int32_t comPort);

// Writes ControlText into dir + "DIBCTRL.TXT" and polls the file (as "dibctrl.TXT") until
// position 2 of its first line shows "t": at most 200 reads, 213 ms apart.
int DibCtrl(ExchangeEnv& env, std::string_view dir, std::int32_t scaleNo, std::string_view ipAddr,
            std::int32_t comPort);

// Writes command unchanged into dir + "CTRL.TXT"; tests once for a file dir + ".ctrl.txt",
// and when there is one pauses 213 ms and gives -1; then pauses 500 ms in either case.
int Ctrl(ExchangeEnv& env, std::string_view dir, std::string_view command);

}  // namespace scalelink
