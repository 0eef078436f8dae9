#include "cardbridge/server/Registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace cb::server {
namespace {

// Registry in memory: key -> (value name -> text).
class MemoryRegistry : public RegistryKeys {
 public:
  std::map<std::string, std::map<std::string, std::string>> keys;
  bool refuse = false;

  void SetText(const std::string& key, const std::string& name, const std::string& value) override {
    if (refuse) throw ERegistrationError();
    keys[key][name] = value;
  }
  void DeleteValue(const std::string& key, const std::string& name) override {
    auto it = keys.find(key);
    if (it != keys.end()) it->second.erase(name);
  }
  void DeleteKey(const std::string& key) override {
    for (auto it = keys.begin(); it != keys.end();) {
      if (it->first == key || it->first.rfind(key + "\\", 0) == 0)
        it = keys.erase(it);
      else
        ++it;
    }
  }
  std::string Get(const std::string& key, const std::string& name) const {
    auto k = keys.find(key);
    if (k == keys.end()) return "<no key>";
    auto v = k->second.find(name);
    return v == k->second.end() ? "<no value>" : v->second;
  }
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/cb_registration_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kClassKeyText[] = "HKEY_CLASSES_ROOT\\CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}";

TEST(Registration, WritesClassKeysTransportFlagsAndActivationFile) {
  MemoryRegistry registry;
  TempDir dir;
  const std::string services = dir.path() + "/dbus-1/services";
  RegisterServer(registry, "/opt/cb/cardbridge", services);

  EXPECT_EQ(ClassKey(), kClassKeyText);
  EXPECT_EQ(registry.Get(kClassKeyText, "Sockets"), "1");
  EXPECT_EQ(registry.Get(kClassKeyText, "Web"), "1");
  EXPECT_EQ(registry.Get(kClassKeyText, ""), "VuvUza Object");
  EXPECT_EQ(registry.Get(std::string(kClassKeyText) + "\\ProgID", ""), "VaskServer.VuvUza");
  EXPECT_EQ(registry.Get(std::string(kClassKeyText) + "\\LocalServer32", ""), "/opt/cb/cardbridge");
  EXPECT_EQ(registry.Get("HKEY_CLASSES_ROOT\\VaskServer.VuvUza\\Clsid", ""),
            "{6DA95412-FF08-46DB-938C-7EFA132F451B}");
  EXPECT_EQ(ReadFile(services + "/VaskServer.VuvUza.service"),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec=/opt/cb/cardbridge -Embedding\n");

  UnregisterServer(registry, services);
  EXPECT_TRUE(registry.keys.empty());
  EXPECT_FALSE(std::filesystem::exists(services + "/VaskServer.VuvUza.service"));
  // A second removal finds nothing and says nothing.
  EXPECT_NO_THROW(UnregisterServer(registry, services));
}

TEST(Registration, RefusedWritesRaiseTheRegistrationError) {
  TempDir dir;
  MemoryRegistry refusing;
  refusing.refuse = true;
  try {
    RegisterServer(refusing, "/opt/cb/cardbridge", dir.path());
    FAIL() << "no error";
  } catch (const ERegistrationError& e) {
    EXPECT_EQ(e.Message(), "Error creating system registry entry");
  }

  // A services folder that cannot be created (a file stands in its way).
  MemoryRegistry registry;
  std::ofstream(dir.path() + "/blocked") << "x";
  EXPECT_THROW(RegisterServer(registry, "/opt/cb/cardbridge", dir.path() + "/blocked/services"),
               ERegistrationError);
}

TEST(Registration, ExecLineQuotesPathsThatTheBusWouldSplit) {
  EXPECT_EQ(ActivationFileText("/srv/my shop/cardbridge"),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec='/srv/my shop/cardbridge' -Embedding\n");
  EXPECT_EQ(ActivationFileText("/srv/o'neil/cardbridge"),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec='/srv/o'\\''neil/cardbridge' "
            "-Embedding\n");
}

}  // namespace
}  // namespace cb::server
