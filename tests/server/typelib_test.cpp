// The type library's IDL, its D-Bus introspection and the object server's
// method table describe the same methods with the same parameters in order.
#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>
#include <regex>
#include <sstream>

#include "cardbridge/server/VuvUzaCalls.h"
#include "qt_print.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Arg {
  std::string name, type, direction;
  bool operator==(const Arg&) const = default;
};
using Methods = std::vector<std::pair<std::string, std::vector<Arg>>>;

std::string Show(const std::vector<Arg>& args) {
  std::string s;
  for (const Arg& a : args) s += a.direction + " " + a.type + " " + a.name + "; ";
  return s;
}

// The IVuvUza methods of the IDL as D-Bus arguments: [in] parameters are in
// arguments; [in, out] ones are in arguments in their place and out arguments
// after all in arguments, in the same order.
Methods MethodsOfIdl(const std::string& idl) {
  const std::regex method(R"(HRESULT\s+_stdcall\s+(\w+)\s*\(([^)]*)\))");
  const std::regex param(R"(\[([^\]]+)\]\s*(\w+)\s*(\*?)\s*(\w+))");
  Methods methods;
  for (std::sregex_iterator m(idl.begin(), idl.end(), method), end; m != end; ++m) {
    std::vector<Arg> ins, outs;
    const std::string params = (*m)[2];
    for (std::sregex_iterator p(params.begin(), params.end(), param); p != end; ++p) {
      const std::string attrs = (*p)[1], type = (*p)[2], name = (*p)[4];
      const std::string wire = type == "BSTR"      ? "s"
                               : type == "VARIANT" ? "v"
                               : type == "long"    ? "i"
                               : type == "double"  ? "d"
                                                   : "?" + type;
      ins.push_back({name, wire, "in"});
      if (attrs.find("out") != std::string::npos) outs.push_back({name, wire, "out"});
    }
    ins.insert(ins.end(), outs.begin(), outs.end());
    methods.emplace_back((*m)[1], ins);
  }
  return methods;
}

Methods MethodsOfXml(const pugi::xml_document& doc, const char* interface) {
  Methods methods;
  const pugi::xml_node node =
      doc.child("node").find_child_by_attribute("interface", "name", interface);
  for (pugi::xml_node m : node.children("method")) {
    std::vector<Arg> args;
    for (pugi::xml_node a : m.children("arg"))
      args.push_back({a.attribute("name").value(), a.attribute("type").value(),
                      a.attribute("direction").value()});
    methods.emplace_back(m.attribute("name").value(), args);
  }
  return methods;
}

TEST(TypeLibrary, IdlAndIntrospectionListTheSameMethodsAndParameters) {
  const Methods idl = MethodsOfIdl(ReadFile(CB_TYPELIB_DIR "/VaskServer.idl"));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(CB_TYPELIB_DIR "/VaskServer.VuvUza.xml"));
  const Methods xml = MethodsOfXml(doc, "VaskServer.IVuvUza");
  ASSERT_EQ(idl.size(), 8u);
  ASSERT_EQ(xml.size(), idl.size());
  for (size_t i = 0; i < idl.size(); ++i) {
    EXPECT_EQ(xml[i].first, idl[i].first);
    EXPECT_EQ(xml[i].second, idl[i].second)
        << idl[i].first << "\n xml: " << Show(xml[i].second) << "\n idl: " << Show(idl[i].second);
  }
}

TEST(TypeLibrary, ServerServesEveryIntrospectedMethodWithItsSignature) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(CB_TYPELIB_DIR "/VaskServer.VuvUza.xml"));
  QStringList introspected;
  for (const char* interface : {"VaskServer.IVuvUza", "VaskServer.IAppServer"}) {
    for (const auto& [name, args] : MethodsOfXml(doc, interface)) {
      std::string in;
      for (const Arg& a : args)
        if (a.direction == "in") in += a.type;
      introspected << QString::fromStdString(std::string(interface) + "." + name + "(" + in + ")");
    }
  }
  EXPECT_EQ(introspected.size(), 15);
  EXPECT_EQ(cb::server::VuvUzaMethodSignatures(), introspected);
  // Release is the one method of VaskServer.Object.
  const Methods object = MethodsOfXml(doc, "VaskServer.Object");
  ASSERT_EQ(object.size(), 1u);
  EXPECT_EQ(object[0].first, "Release");
  EXPECT_TRUE(object[0].second.empty());
}

}  // namespace
