// The type library as widl compiled it and as the program carries it (the
// TYPELIB resource, here in this test program): the ids, flags and help
// strings of the library, its interfaces and its class; every method's vtable
// entry, dispatch id and parameters, checked against the D-Bus introspection
// and the dispatch-id table.
#include <gtest/gtest.h>
#include <windows.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cardbridge/typelib/DispatchIds.h"

namespace {

struct Arg {
  std::string name, type, direction;
  bool operator==(const Arg&) const = default;
  friend void PrintTo(const Arg& a, std::ostream* os) {
    *os << a.direction << " " << a.type << " " << a.name;
  }
};

struct Method {
  std::string name;
  std::vector<Arg> args;
  bool operator==(const Method&) const = default;
};

std::string Narrow(const wchar_t* text) {
  std::string s;
  for (; text && *text; ++text) s += static_cast<char>(*text);
  return s;
}

GUID Guid(const wchar_t* text) {
  GUID guid{};
  EXPECT_EQ(IIDFromString(text, &guid), S_OK) << Narrow(text);
  return guid;
}

// Owners of what the type library hands out.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

struct Docs {
  std::string name, help;
};

Docs Documentation(ITypeInfo* info) {
  BSTR name = nullptr, help = nullptr;
  EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
  Docs d{Narrow(name), Narrow(help)};
  SysFreeString(name);
  SysFreeString(help);
  return d;
}

// D-Bus type of a parameter: the type behind the pointer of a by-reference one.
std::string Wire(const TYPEDESC& t) {
  const TYPEDESC& base = t.vt == VT_PTR ? *t.lptdesc : t;
  switch (base.vt) {
    case VT_BSTR:
      return "s";
    case VT_VARIANT:
      return "v";
    case VT_I4:
      return "i";
    case VT_R8:
      return "d";
    default:
      return "?" + std::to_string(base.vt);
  }
}

// The methods of an interface's vtable face, as the introspection writes them:
// in arguments, then out arguments, each in parameter order. Also checks each
// function's vtable entry (firstEntry onwards) and its dispatch id.
template <size_t N>
std::vector<Method> MethodsOf(ITypeInfo* vtable, int firstEntry,
                              const cb::typelib::DispatchId (&ids)[N]) {
  std::vector<Method> methods;
  Released<ITypeInfo> info{vtable};
  vtable->AddRef();
  TYPEATTR* attr = nullptr;
  if (info->GetTypeAttr(&attr) != S_OK) return methods;
  const int count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  EXPECT_EQ(count, static_cast<int>(N));
  for (int i = 0; i < count && i < static_cast<int>(N); ++i) {
    FUNCDESC* f = nullptr;
    if (info->GetFuncDesc(i, &f) != S_OK) break;
    BSTR names[16] = {};
    UINT got = 0;
    EXPECT_EQ(info->GetNames(f->memid, names, 16, &got), S_OK);
    Method m{Narrow(names[0]), {}};
    EXPECT_EQ(m.name, ids[i].name);
    EXPECT_EQ(f->memid, ids[i].id) << m.name;
    EXPECT_EQ(f->oVft / static_cast<int>(sizeof(void*)), firstEntry + i) << m.name;
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL) << m.name;
    EXPECT_EQ(f->callconv, CC_STDCALL) << m.name;
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT) << m.name;
    std::vector<Arg> outs;
    for (int p = 0; p < f->cParams; ++p) {
      const ELEMDESC& e = f->lprgelemdescParam[p];
      const USHORT flags = e.paramdesc.wParamFlags;
      const std::string name = p + 1 < static_cast<int>(got) ? Narrow(names[p + 1]) : "?";
      // A by-reference parameter is a pointer; a value parameter is not.
      EXPECT_EQ(e.tdesc.vt == VT_PTR, (flags & PARAMFLAG_FOUT) != 0) << m.name << " " << name;
      if (flags & PARAMFLAG_FIN) m.args.push_back({name, Wire(e.tdesc), "in"});
      if (flags & PARAMFLAG_FOUT) outs.push_back({name, Wire(e.tdesc), "out"});
      // Only a function result is [out, retval], and it is the last parameter.
      if (flags & PARAMFLAG_FRETVAL) {
        EXPECT_EQ(p + 1, f->cParams) << m.name;
      }
    }
    m.args.insert(m.args.end(), outs.begin(), outs.end());
    for (UINT n = 0; n < got; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(f);
    methods.push_back(m);
  }
  return methods;
}

std::vector<Method> MethodsOfXml(const char* iface) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(CB_TYPELIB_DIR "/VaskServer.VuvUza.xml"));
  std::vector<Method> methods;
  for (pugi::xml_node m :
       doc.child("node").find_child_by_attribute("interface", "name", iface).children("method")) {
    Method method{m.attribute("name").value(), {}};
    for (pugi::xml_node a : m.children("arg"))
      method.args.push_back({a.attribute("name").value(), a.attribute("type").value(),
                             a.attribute("direction").value()});
    methods.push_back(method);
  }
  return methods;
}

class TypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    // This program carries the library as its TYPELIB resource 1.
    ASSERT_EQ(LoadTypeLibEx(path, REGKIND_NONE, &lib_.p), S_OK);
  }

  // The interface's dispatch face (what late-bound callers see) and its
  // vtable face.
  void Faces(const wchar_t* iid, Released<ITypeInfo>& dispatch, Released<ITypeInfo>& vtable) {
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(Guid(iid), &dispatch.p), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    dispatch->ReleaseTypeAttr(attr);
    HREFTYPE ref = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(-1, &ref), S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(ref, &vtable.p), S_OK);
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    // Dual | OleAutomation | Dispatchable (4416), as the data-provider
    // library declares IAppServer.
    EXPECT_EQ(
        attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE),
        4416);
    vtable->ReleaseTypeAttr(attr);
  }

  // The base interface of a vtable face.
  GUID BaseOf(ITypeInfo* vtable) {
    HREFTYPE ref = 0;
    Released<ITypeInfo> base;
    TYPEATTR* attr = nullptr;
    GUID guid{};
    if (vtable->GetRefTypeOfImplType(0, &ref) == S_OK &&
        vtable->GetRefTypeInfo(ref, &base.p) == S_OK && base->GetTypeAttr(&attr) == S_OK) {
      guid = attr->guid;
      base->ReleaseTypeAttr(attr);
    }
    return guid;
  }

  Released<ITypeLib> lib_;
};

TEST_F(TypeLibrary, LibraryAndClassCarryTheirIdsVersionsAndHelpStrings) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, Guid(L"{8FF79B75-6ACC-4F77-8540-5E344BE1E207}"));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 1033u);
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  lib_->ReleaseTLibAttr(attr);
  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(lib_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "VaskServer");
  EXPECT_EQ(Narrow(help), "Server Library");
  SysFreeString(name);
  SysFreeString(help);
  EXPECT_EQ(lib_->GetTypeInfoCount(), 3u);

  Released<ITypeInfo> coclass;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(Guid(L"{6DA95412-FF08-46DB-938C-7EFA132F451B}"), &coclass.p),
            S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(type->cImplTypes, 1);
  coclass->ReleaseTypeAttr(type);
  const Docs docs = Documentation(coclass.p);
  EXPECT_EQ(docs.name, "VuvUza");
  EXPECT_EQ(docs.help, "VuvUza Object");
  // Its default interface is IVuvUza.
  INT flags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
  HREFTYPE ref = 0;
  Released<ITypeInfo> def;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, &def.p), S_OK);
  EXPECT_EQ(Documentation(def.p).name, "IVuvUza");
}

TEST_F(TypeLibrary, InterfacesMatchTheIntrospectionAndTheDispatchIds) {
  Released<ITypeInfo> appDispatch, appVtable, vuvDispatch, vuvVtable;
  Faces(L"{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}", appDispatch, appVtable);
  Faces(L"{86B324AF-755C-409B-833A-463C32EE1AF5}", vuvDispatch, vuvVtable);
  ASSERT_TRUE(appVtable.p && vuvVtable.p);
  EXPECT_EQ(Documentation(vuvDispatch.p).help, "Dispatch interface for VuvUza Object");
  EXPECT_EQ(BaseOf(appVtable.p), IID_IDispatch);
  EXPECT_EQ(BaseOf(vuvVtable.p), Guid(L"{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}"));

  // Vtable entries 7 to 13 and 14 to 21.
  EXPECT_EQ(MethodsOf(appVtable.p, 7, cb::typelib::kAppServerIds),
            MethodsOfXml("VaskServer.IAppServer"));
  EXPECT_EQ(MethodsOf(vuvVtable.p, 14, cb::typelib::kVuvUzaIds),
            MethodsOfXml("VaskServer.IVuvUza"));

  // A late-bound caller finds every method, IAppServer's too, by its name
  // (any letter case) on IVuvUza's dispatch face.
  auto idOf = [&](std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::wstring wide(name.begin(), name.end());
    LPOLESTR names[] = {wide.data()};
    MEMBERID id = 0;
    const HRESULT hr = vuvDispatch->GetIDsOfNames(names, 1, &id);
    return hr == S_OK ? id : -1;
  };
  for (const auto& m : cb::typelib::kAppServerIds) EXPECT_EQ(idOf(m.name), m.id) << m.name;
  for (const auto& m : cb::typelib::kVuvUzaIds) EXPECT_EQ(idOf(m.name), m.id) << m.name;
}

}  // namespace
