// Registration of the class VuvUza: its registry entries (the class key with
// its transport flags "Sockets" and "Web", the program id) and the D-Bus
// activation file that lets the bus start the program for a terminal.
#pragma once

#include <string>

#include "cardbridge/common/Error.h"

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

// The part of the registry that registration changes. Key paths are full,
// beginning with the root ("HKEY_CLASSES_ROOT\CLSID\{...}"); the value name ""
// is the key's default value. Main thread only.
class RegistryKeys {
 public:
  virtual ~RegistryKeys() = default;
  // Sets a text value, creating the key and its parents as needed. Throws
  // ERegistrationError when the registry refuses the write.
  virtual void SetText(const std::string& key, const std::string& name,
                       const std::string& value) = 0;
  // Deletes a value; a missing key or value is passed over. Never throws.
  virtual void DeleteValue(const std::string& key, const std::string& name) = 0;
  // Deletes a key with everything below it; a missing key is passed over.
  // Never throws.
  virtual void DeleteKey(const std::string& key) = 0;
};

// "HKEY_CLASSES_ROOT\CLSID\{6DA95412-...}".
std::string ClassKey();

// The activation file's text: the bus name and the program started with
// "-Embedding", its path quoted for the bus's command-line parser.
std::string ActivationFileText(const std::string& programPath);

// Writes the class's registry entries for the program at programPath and the
// activation file into servicesDir (created when missing). Throws
// ERegistrationError for a refused write.
void RegisterServer(RegistryKeys& registry, const std::string& programPath,
                    const std::string& servicesDir);

// Removes what RegisterServer wrote; what is already gone is passed over.
// Never throws.
void UnregisterServer(RegistryKeys& registry, const std::string& servicesDir);

}  // namespace cb::server
