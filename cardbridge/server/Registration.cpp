/*
 * Builds the class's HKEY_CLASSES_ROOT entries and the D-Bus activation file text, and
 * RegisterServer writes both: registry values first, then the file through a temporary copy that
 * is renamed into place. UnregisterServer undoes the same set and ignores every result.
 */
#include "cardbridge/server/Registration.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace cb::server {

namespace {

constexpr platform::RegRoot kRoot = platform::RegRoot::ClassesRoot;

void SetText(platform::Registry& registry, const std::string& key, const std::string& name,
             const std::string& value) {
  // Throwing here stops RegisterServer's loop, which leaves the entries written before it in place
  // and writes no activation file.
  if (!registry.WriteValue(kRoot, key, name, platform::RegValue::String(value)))
    throw ERegistrationError();
}

// The bus splits Exec like a shell: a path with anything but plain characters
// goes in single quotes, a quote inside as '\''.
std::string QuoteForExec(const std::string& path) {
  // An empty path starts as not plain, so it becomes the two quotes '' rather than vanishing from
  // the command line.
  bool plain = !path.empty();
  for (char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!safe) plain = false;
  }
  // For example /opt/cb/srv is returned as is, while /opt/card bridge/it's becomes '/opt/card
  // bridge/it'\''s'.
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::filesystem::path ActivationFile(const std::string& servicesDir) {
  return std::filesystem::path(servicesDir) / kActivationFileName;
}

}  // namespace

std::string ClassKey() {
  return std::string("CLSID\\") + kClassId;
}

std::string ActivationFileText(const std::string& programPath) {
  return std::string("[D-BUS Service]\nName=") + kBusName + "\nExec=" + QuoteForExec(programPath) +
         " -Embedding\n";
}

std::vector<ClassEntry> ClassEntries(const std::string& programPath) {
  const std::string classKey = ClassKey();
  return {
      {classKey, "", kClassHelp},
      {classKey + "\\ProgID", "", kProgId},
      {classKey + "\\LocalServer32", "", programPath},
      {classKey + "\\TypeLib", "", kLibraryId},
      {classKey + "\\Version", "", "1.0"},
      {kProgId, "", kClassHelp},
      {std::string(kProgId) + "\\Clsid", "", kClassId},
      // The transport flags of the class.
      {classKey, "Sockets", "1"},
      {classKey, "Web", "1"},
  };
}

void RegisterServer(platform::Registry& registry, const std::string& programPath,
                    const std::string& servicesDir) {
  for (const ClassEntry& e : ClassEntries(programPath)) SetText(registry, e.key, e.name, e.value);

  std::error_code ec;
  // An error here is ignored; a folder that cannot be made shows up as the file failing to open
  // below.
  std::filesystem::create_directories(servicesDir, ec);
  const std::filesystem::path file = ActivationFile(servicesDir);
  const std::filesystem::path temp = file.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << ActivationFileText(programPath);
    out.close();
    // Checked after close, so a failed flush also counts as a refused write.
    if (!out) {
      std::filesystem::remove(temp, ec);
      throw ERegistrationError();
    }
  }
  // Replaced in one step, so the bus never reads a half-written file.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw ERegistrationError();
  }
}

void UnregisterServer(platform::Registry& registry, const std::string& servicesDir) {
  const std::string classKey = ClassKey();
  registry.DeleteValue(kRoot, classKey, "Sockets");
  registry.DeleteValue(kRoot, classKey, "Web");
  registry.DeleteKey(kRoot, classKey);
  registry.DeleteKey(kRoot, kProgId);
  std::error_code ec;
  // The error-code overload keeps a missing file from throwing.
  std::filesystem::remove(ActivationFile(servicesDir), ec);
}

}  // namespace cb::server
