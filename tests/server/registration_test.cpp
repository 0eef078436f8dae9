/*
 * Tests the server registration functions against a fake registry and a temporary folder.
 * RegisterServer writes the class key with its values, the ProgID link back to the class and a
 * D-Bus activation file; UnregisterServer removes all three, and refused writes surface as
 * ERegistrationError. ActivationFileText is checked for quoting of the Exec path.
 */
#include "cardbridge/server/Registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fakes/Fakes.h"
#include "fakes/TempDir.h"

namespace cb::server {
namespace {

using fakes::FakeRegistry;
using fakes::TempDir;

using platform::RegRoot;

// The text of a value under HKEY_CLASSES_ROOT, or a marker where there is none.
std::string Get(FakeRegistry& registry, const std::string& key, const std::string& name) {
  // An empty name reads the key's default value, as the checks below use it.
  const auto value = registry.ReadValue(RegRoot::ClassesRoot, key, name);
  // The marker keeps a missing value apart from an empty one in failure output.
  return value ? value->text : "<none>";
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kClassKeyText[] = "CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}";

TEST(Registration, WritesClassKeysTransportFlagsAndActivationFile) {
  FakeRegistry registry;
  TempDir dir;
  // The services folder does not exist yet, so RegisterServer has to create it.
  const std::string services = dir.File("dbus-1/services");
  RegisterServer(registry, "/opt/cb/cardbridge", services);

  EXPECT_EQ(ClassKey(), kClassKeyText);
  EXPECT_EQ(Get(registry, kClassKeyText, "Sockets"), "1");
  EXPECT_EQ(Get(registry, kClassKeyText, "Web"), "1");
  EXPECT_EQ(Get(registry, kClassKeyText, ""), "VuvUza Object");
  EXPECT_EQ(Get(registry, std::string(kClassKeyText) + "\\ProgID", ""), "VaskServer.VuvUza");
  EXPECT_EQ(Get(registry, std::string(kClassKeyText) + "\\LocalServer32", ""),
            "/opt/cb/cardbridge");
  // The ProgID key points back to the class by its braced identifier.
  EXPECT_EQ(Get(registry, "VaskServer.VuvUza\\Clsid", ""),
            "{6DA95412-FF08-46DB-938C-7EFA132F451B}");
  EXPECT_EQ(ReadFile(services + "/VaskServer.VuvUza.service"),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec=/opt/cb/cardbridge -Embedding\n");

  UnregisterServer(registry, services);
  EXPECT_FALSE(registry.KeyExists(RegRoot::ClassesRoot, kClassKeyText));
  EXPECT_FALSE(registry.KeyExists(RegRoot::ClassesRoot, "VaskServer.VuvUza"));
  EXPECT_FALSE(std::filesystem::exists(services + "/VaskServer.VuvUza.service"));
  // A second removal finds nothing and says nothing.
  EXPECT_NO_THROW(UnregisterServer(registry, services));
}

TEST(Registration, RefusedWritesRaiseTheRegistrationError) {
  TempDir dir;
  FakeRegistry refusing;
  // read_only makes the fake refuse every write.
  refusing.read_only = true;
  try {
    RegisterServer(refusing, "/opt/cb/cardbridge", dir.Path());
    FAIL() << "no error";
  } catch (const ERegistrationError& e) {
    EXPECT_EQ(e.Message(), "Error creating system registry entry");
  }

  // A services folder that cannot be created (a file stands in its way).
  FakeRegistry registry;
  std::ofstream(dir.File("blocked")) << "x";
  EXPECT_THROW(RegisterServer(registry, "/opt/cb/cardbridge", dir.File("blocked/services")),
               ERegistrationError);
}

TEST(Registration, ExecLineQuotesPathsThatTheBusWouldSplit) {
  // A path with a space is wrapped in single quotes; an embedded quote becomes '\'' , which closes
  // the quoting, adds an escaped quote and reopens it.
  EXPECT_EQ(ActivationFileText("/srv/my shop/cardbridge"),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec='/srv/my shop/cardbridge' -Embedding\n");
  EXPECT_EQ(ActivationFileText("/srv/o'neil/cardbridge"),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec='/srv/o'\\''neil/cardbridge' "
            "-Embedding\n");
}

}  // namespace
}  // namespace cb::server
