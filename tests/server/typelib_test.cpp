// The type library's IDL, its D-Bus introspection, its dispatch-id table and
// the object server's method table describe the same methods with the same
// parameters in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <pugixml.hpp>
#include <regex>
#include <sstream>

#include "cardbridge/server/Registration.h"
#include "cardbridge/server/VuvUzaCalls.h"
#include "cardbridge/typelib/DispatchIds.h"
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

// One method of an interface in the IDL: its dispatch id and its parameters
// as D-Bus arguments: [in] parameters are in arguments; [out] ones (the
// [out, retval] function result included) are out arguments after all in
// arguments, in the same order; [in, out] ones are both.
struct IdlMethod {
  std::string name;
  int32_t id;
  std::vector<Arg> args;
};

// The methods of the IDL's interface `name`, with its base interface.
std::vector<IdlMethod> MethodsOfIdl(const std::string& idl, const std::string& name,
                                    std::string* base = nullptr) {
  const std::regex block("interface\\s+" + name + "\\s*:\\s*(\\w+)\\s*\\{([^}]*)\\}");
  std::smatch b;
  if (!std::regex_search(idl, b, block)) return {};
  if (base) *base = b[1];
  const std::string body = b[2];
  const std::regex method(
      "\\[id\\(([^)]*)\\)\\]\\s*HRESULT\\s+_stdcall\\s+(\\w+)\\s*\\(([^)]*)\\)");
  std::vector<IdlMethod> methods;
  for (std::sregex_iterator m(body.begin(), body.end(), method), e; m != e; ++m) {
    std::vector<Arg> ins, outs;
    // Parameters end at commas outside the attribute brackets.
    std::vector<std::string> params(1);
    int depth = 0;
    for (char c : (*m)[3].str()) {
      depth += c == '[' ? 1 : c == ']' ? -1 : 0;
      if (c == ',' && depth == 0)
        params.emplace_back();
      else
        params.back() += c;
    }
    for (const std::string& param : params) {
      // "[in, out] VARIANT * ADtId": attributes, type, name.
      const size_t attrEnd = param.find(']');
      if (attrEnd == std::string::npos) continue;  // no parameters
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
      if (std::regex_search(attrs, std::regex("\\bin\\b"))) ins.push_back({pname, wire, "in"});
      if (std::regex_search(attrs, std::regex("\\bout\\b"))) outs.push_back({pname, wire, "out"});
    }
    ins.insert(ins.end(), outs.begin(), outs.end());
    methods.push_back({(*m)[2], static_cast<int32_t>(std::stol((*m)[1], nullptr, 0)), ins});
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

// The IDL's interface, its introspection and its dispatch-id table: the same
// methods in the same order, the same parameters, the same dispatch ids.
template <size_t N>
void ExpectOneMethodList(const std::string& interface, const std::string& base,
                         const cb::typelib::DispatchId (&ids)[N]) {
  SCOPED_TRACE(interface);
  std::string idlBase;
  const std::vector<IdlMethod> idl =
      MethodsOfIdl(ReadFile(CB_TYPELIB_DIR "/VaskServer.idl"), interface, &idlBase);
  EXPECT_EQ(idlBase, base);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(CB_TYPELIB_DIR "/VaskServer.VuvUza.xml"));
  const Methods xml = MethodsOfXml(doc, ("VaskServer." + interface).c_str());
  ASSERT_EQ(idl.size(), N);
  ASSERT_EQ(xml.size(), N);
  for (size_t i = 0; i < N; ++i) {
    EXPECT_EQ(idl[i].name, ids[i].name);
    EXPECT_EQ(idl[i].id, ids[i].id) << idl[i].name;
    EXPECT_EQ(xml[i].first, idl[i].name);
    EXPECT_EQ(xml[i].second, idl[i].args)
        << idl[i].name << "\n xml: " << Show(xml[i].second) << "\n idl: " << Show(idl[i].args);
  }
}

TEST(TypeLibrary, IdlIntrospectionAndDispatchIdsListTheSameMethodsAndParameters) {
  ExpectOneMethodList("IAppServer", "IDispatch", cb::typelib::kAppServerIds);
  ExpectOneMethodList("IVuvUza", "IAppServer", cb::typelib::kVuvUzaIds);
  // The tables in vtable order: IAppServer's dispatch ids 20000000 to 20000006,
  // IVuvUza's 301 to 308.
  for (size_t i = 0; i < std::size(cb::typelib::kAppServerIds); ++i)
    EXPECT_EQ(cb::typelib::kAppServerIds[i].id, 20000000 + static_cast<int32_t>(i));
  for (size_t i = 0; i < std::size(cb::typelib::kVuvUzaIds); ++i)
    EXPECT_EQ(cb::typelib::kVuvUzaIds[i].id, 301 + static_cast<int32_t>(i));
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

TEST(TypeLibrary, IdlCarriesTheRegisteredIdsHelpStringsAndNeedsOnlyStdole) {
  const std::string idl = ReadFile(CB_TYPELIB_DIR "/VaskServer.idl");
  // Each attribute block with a uuid and the item that follows it: kind, name,
  // id, help string, and whether it is dual.
  std::vector<std::string> items;
  for (size_t at = 0; (at = idl.find("uuid(", at)) != std::string::npos;) {
    const size_t blockEnd = idl.find(']', at);
    const std::string attrs = idl.substr(at, blockEnd - at);
    size_t from = 0;
    const std::string uuid = Between(attrs, from, "uuid(", ")");
    from = 0;
    const std::string help = Between(attrs, from, "helpstring(\"", "\")");
    std::stringstream next(idl.substr(blockEnd + 1));
    std::string kind, name;
    next >> kind >> name;
    const bool dual = std::regex_search(attrs, std::regex("\\bdual\\b"));
    items.push_back(kind + " " + name + " {" + uuid + "} " + help + (dual ? " dual" : ""));
    at = blockEnd;
  }
  using cb::server::kClassHelp;
  using cb::server::kClassId;
  using cb::server::kLibraryId;
  EXPECT_EQ(items, (std::vector<std::string>{
                       std::string("library VaskServer ") + kLibraryId + " Server Library",
                       "interface IAppServer: {1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}  dual",
                       "interface IVuvUza: {86B324AF-755C-409B-833A-463C32EE1AF5} Dispatch "
                       "interface for VuvUza Object dual",
                       std::string("coclass VuvUza ") + kClassId + " " + kClassHelp}));
  EXPECT_NE(idl.find("lcid(1033)"), std::string::npos);

  // The library compiles without any other type library than the standard one.
  std::vector<std::string> imported;
  const std::regex importlib("importlib\\(\"([^\"]*)\"\\)");
  for (std::sregex_iterator m(idl.begin(), idl.end(), importlib), e; m != e; ++m)
    imported.push_back((*m)[1]);
  EXPECT_EQ(imported, std::vector<std::string>{"stdole2.tlb"});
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
