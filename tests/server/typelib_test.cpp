// The type library's IDL, its D-Bus introspection and the object server's
// method table describe the same methods with the same parameters in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "cardbridge/server/Registration.h"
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
  friend void PrintTo(const Arg& a, std::ostream* os) {
    *os << a.direction << " " << a.type << " " << a.name;
  }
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
  Methods methods;
  const std::string marker = "_stdcall";
  for (size_t at = idl.find(marker); at != std::string::npos; at = idl.find(marker, at + 1)) {
    const size_t open = idl.find('(', at), close = idl.find(')', open);
    std::string name = idl.substr(at + marker.size(), open - at - marker.size());
    std::erase_if(name, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    std::vector<Arg> ins, outs;
    // Parameters end at commas outside the attribute brackets.
    std::vector<std::string> params(1);
    int depth = 0;
    for (char c : idl.substr(open + 1, close - open - 1)) {
      depth += c == '[' ? 1 : c == ']' ? -1 : 0;
      if (c == ',' && depth == 0)
        params.emplace_back();
      else
        params.back() += c;
    }
    for (const std::string& param : params) {
      // "[in, out] VARIANT * ADtId": attributes, type, name.
      const size_t attrEnd = param.find(']');
      const std::string attrs = param.substr(0, attrEnd);
      std::string rest = param.substr(attrEnd + 1);
      std::replace(rest.begin(), rest.end(), '*', ' ');
      std::stringstream words(rest);
      std::string type, pname;
      words >> type >> pname;
      const std::string wire = type == "BSTR"      ? "s"
                               : type == "VARIANT" ? "v"
                               : type == "long"    ? "i"
                               : type == "double"  ? "d"
                                                   : "?" + type;
      ins.push_back({pname, wire, "in"});
      if (attrs.find("out") != std::string::npos) outs.push_back({pname, wire, "out"});
    }
    ins.insert(ins.end(), outs.begin(), outs.end());
    methods.emplace_back(name, ins);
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

// The text between `open` and the next `close` at or after `from`; `from` moves
// past `close`. Empty when there is none.
std::string Between(const std::string& text, size_t& from, const std::string& open,
                    const std::string& close) {
  const size_t begin = text.find(open, from);
  if (begin == std::string::npos) return from = std::string::npos, "";
  const size_t end = text.find(close, begin + open.size());
  from = end == std::string::npos ? end : end + close.size();
  return text.substr(begin + open.size(), end - begin - open.size());
}

TEST(TypeLibrary, IdlCarriesTheRegisteredIdsHelpStringsAndDispatchIds) {
  const std::string idl = ReadFile(CB_TYPELIB_DIR "/VaskServer.idl");
  // Each attribute block with a uuid and the item that follows it: kind, name,
  // id, help string.
  std::vector<std::string> items;
  for (size_t at = 0; (at = idl.find("uuid(", at)) != std::string::npos;) {
    const std::string uuid = Between(idl, at, "uuid(", ")");
    const std::string help = Between(idl, at, "helpstring(\"", "\")");
    std::stringstream next(idl.substr(idl.find(']', at) + 1));
    std::string kind, name;
    next >> kind >> name;
    items.push_back(kind + " " + name + " {" + uuid + "} " + help);
  }
  using cb::server::kClassHelp;
  using cb::server::kClassId;
  using cb::server::kLibraryId;
  EXPECT_EQ(items, (std::vector<std::string>{
                       std::string("library VaskServer ") + kLibraryId + " Server Library",
                       "interface IVuvUza: {86B324AF-755C-409B-833A-463C32EE1AF5} Dispatch "
                       "interface for VuvUza Object",
                       std::string("coclass VuvUza ") + kClassId + " " + kClassHelp}));
  EXPECT_NE(idl.find("lcid(1033)"), std::string::npos);

  // Dispatch ids 301 to 308 in the order of the methods.
  std::vector<std::string> ids;
  for (size_t at = 0; at != std::string::npos;) {
    const std::string id = Between(idl, at, "[id(", ")]");
    if (at == std::string::npos) break;
    std::string name = Between(idl, at, "_stdcall ", "(");
    ids.push_back(std::to_string(std::stoi(id, nullptr, 16)) + " " + name);
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"301 GetCardInfo", "302 WriteCardSale", "303 TestVuvUzaCn",
                                      "304 GetNewCardInfo", "305 ChangePassWord", "306 GetVipInfo",
                                      "307 WriteVipAcc", "308 ChangeCardStatus"}));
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
