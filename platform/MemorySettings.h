// Port: how the process's allocator treats memory that the program frees.
#pragma once

namespace cb::platform {

// Asks the allocator to keep freed memory in the process for reuse instead of
// handing it back to the system. The program reads answers of tens of megabytes
// again and again; on hosts where every page handed back costs a fault when
// touched again, returning it can make a read several times slower. Call once at
// start, before any other thread runs. Never throws; does nothing where the
// allocator offers no such setting.
void KeepFreedMemory();

}  // namespace cb::platform
