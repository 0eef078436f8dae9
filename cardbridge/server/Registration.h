// Registration of the class VuvUza: its registry entries (the class key with
// its transport flags "Sockets" and "Web", the program id) and the D-Bus
// activation file that lets the bus start the program for a terminal.
#pragma once

#include <string>
#include <vector>

#include "cardbridge/common/Error.h"
#include "platform/Registry.h"

namespace cb::server {

inline constexpr char kClassId[] = "{6DA95412-FF08-46DB-938C-7EFA132F451B}";
inline constexpr char kLibraryId[] = "{8FF79B75-6ACC-4F77-8540-5E344BE1E207}";
inline constexpr char kProgId[] = "VaskServer.VuvUza";
inline constexpr char kClassHelp[] = "VuvUza Object";
// The bus name under which the class factory is offered.
inline constexpr char kBusName[] = "VaskServer.VuvUza";
// Name of the activation file in the bus's service folder.
inline constexpr char kActivationFileName[] = "VaskServer.VuvUza.service";

// A registry or activation-file write that the system refused.
class ERegistrationError : public Exception {
 public:
  ERegistrationError() : Exception("Error creating system registry entry") {}
};

// The class key "CLSID\{6DA95412-...}" under HKEY_CLASSES_ROOT.
std::string ClassKey();

// One value of the class's registration under HKEY_CLASSES_ROOT; an empty
// name is the key's default value.
struct ClassEntry {
  std::string key, name, value;
};

// The class's entries for the program at programPath, in writing order: the
// class key with its help text, ProgID, LocalServer32, TypeLib, Version and
// the transport flags "Sockets" and "Web"; the program id's key with Clsid.
// The D-Bus and the COM registration both write these.
std::vector<ClassEntry> ClassEntries(const std::string& programPath);

// The activation file's text: the bus name and the program started with
// "-Embedding", its path quoted for the bus's command-line parser.
std::string ActivationFileText(const std::string& programPath);

// Writes the class's entries under HKEY_CLASSES_ROOT for the program at
// programPath (the class key with its help text, ProgID, LocalServer32,
// TypeLib, Version and the transport flags "Sockets" and "Web"; the program
// id's key) and the
// activation file into servicesDir (created when missing). Throws
// ERegistrationError for a refused write.
void RegisterServer(platform::Registry& registry, const std::string& programPath,
                    const std::string& servicesDir);

// Removes what RegisterServer wrote; what is already gone is passed over.
// Never throws.
void UnregisterServer(platform::Registry& registry, const std::string& servicesDir);

}  // namespace cb::server
