// The class factory of VuvUza: multi-use, offered to COM with
// CoRegisterClassObject. Every creation gets a new object in a new thread of
// its own, a single-threaded apartment that dispatches the object's calls
// through its message loop and ends when the object's last reference goes;
// the object's interface is marshalled back to the creating caller.
//
// The factory counts the process's objects and locks with
// CoAddRefServerProcess/CoReleaseServerProcess; when the count falls to zero
// (COM then refuses further activations until the factory is offered again)
// `onLastRelease` runs, on the thread that released last. A program that the
// user started (not COM) holds one count of its own for its whole life, so
// that it never falls to zero there.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "cardbridge/gateway/IVuvUza.h"

namespace cb::server::com {

// Makes the core object of one creation; runs on the new object's thread.
using ObjectMaker = std::function<std::unique_ptr<cb::IVuvUza>()>;

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ObjectMaker make, std::function<void()> onLastRelease);

  HRESULT __stdcall QueryInterface(REFIID riid, void** out) override;
  ULONG __stdcall AddRef() override;
  ULONG __stdcall Release() override;
  HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT __stdcall LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;
  void ServerRelease();
  std::shared_ptr<const ObjectMaker> make_;
  std::shared_ptr<const std::function<void()>> onLastRelease_;
  LONG refs_ = 1;
};

// Offers a factory for the class VuvUza as a local server for any number of
// creations (REGCLS_MULTIPLEUSE). Answers the registration cookie for
// CoRevokeClassObject, or throws ComError with COM's failure.
DWORD RegisterVuvUzaFactory(ObjectMaker make, std::function<void()> onLastRelease);

// How many objects the factories of this process have made that are not yet
// freed (their core objects included). Any thread.
long LiveVuvUzaObjects();

// The class id of VuvUza.
extern const CLSID kClsidVuvUza;

}  // namespace cb::server::com
