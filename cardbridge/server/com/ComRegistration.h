// Registration of the class VuvUza for COM: the type library from the program
// file (its interfaces with the type-library marshaller) and the class's
// entries (Registration.h) under HKEY_CLASSES_ROOT, in the registry view of
// the program's own bitness, where COM of that bitness looks.
#pragma once

#include <string>

namespace cb::server::com {

// Registers the program at programPath (which carries the type library as
// its TYPELIB resource). Throws ERegistrationError ("Error creating system
// registry entry") when a write is refused, and cb::Exception with the
// system's message when the type library cannot be loaded or registered.
void RegisterComServer(const std::wstring& programPath);

// Removes the class's entries and the type library's registration; what is
// already gone is passed over in silence. Never throws.
void UnregisterComServer();

}  // namespace cb::server::com
