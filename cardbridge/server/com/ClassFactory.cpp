/*
 * Offers VuvUza objects to COM out of process, each on its own single-threaded apartment thread
 * that runs a message loop until the object goes. CreateInstance starts that thread and waits on
 * an event while the thread builds the object and marshals it into a stream; it then unmarshals
 * the object for the caller. Each object and each LockServer hold adds to the server process's COM
 * count, and the release that brings it to zero runs the last-release callback.
 */
#include "cardbridge/server/com/ClassFactory.h"

#include <atomic>
#include <new>
#include <thread>

#include "cardbridge/server/com/ComVuvUza.h"

namespace cb::server::com {

const CLSID kClsidVuvUza = {
    0x6da95412, 0xff08, 0x46db, {0x93, 0x8c, 0x7e, 0xfa, 0x13, 0x2f, 0x45, 0x1b}};

namespace {

// Raised once an object exists and lowered by its release callback; read by LiveVuvUzaObjects.
std::atomic<long> liveObjects{0};

// Handed from the creating thread to the new apartment and back.
struct Creation {
  IID iid;
  IStream* stream = nullptr;
  HRESULT hr = E_UNEXPECTED;
  HANDLE ready = nullptr;
};

// Closes an event handle when it goes.
struct EventHandle {
  // Manual-reset and initially unsignalled; a null handle means creation failed.
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~EventHandle() {
    if (h) CloseHandle(h);
  }
};

}  // namespace

// Both callables sit in shared pointers, so each apartment thread keeps its own copy alive even
// after the factory is released.
ClassFactory::ClassFactory(ObjectMaker make, std::function<void()> onLastRelease)
    : make_(std::make_shared<const ObjectMaker>(std::move(make))),
      onLastRelease_(std::make_shared<const std::function<void()>>(std::move(onLastRelease))) {}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return *out = nullptr, E_NOINTERFACE;
  *out = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG ClassFactory::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

void ClassFactory::ServerRelease() {
  // CoReleaseServerProcess returns the count left. Only the release that reaches zero fires the
  // callback, and an empty callback is skipped.
  if (CoReleaseServerProcess() == 0 && *onLastRelease_) (*onLastRelease_)();
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock)
    CoAddRefServerProcess();
  else
    ServerRelease();
  return S_OK;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  EventHandle ready;
  if (!ready.h) return E_OUTOFMEMORY;
  // creation lives on this stack. The thread may use it by reference because this function does
  // not return until ready is signalled.
  Creation creation{riid, nullptr, E_UNEXPECTED, ready.h};
  CoAddRefServerProcess();  // the object's hold on the process
  auto make = make_;
  auto onLast = onLastRelease_;
  try {
    std::thread([&creation, make, onLast] {
      // The apartment: the object, its calls, its end.
      const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      bool run = false;
      if (FAILED(init)) {
        creation.hr = init;
        // The hold taken above is given back on each failure path, here and below, so a failed
        // creation does not keep the process alive.
        if (CoReleaseServerProcess() == 0 && *onLast) (*onLast)();
      } else {
        ComVuvUza* object = nullptr;
        ITypeInfo* typeInfo = LoadVuvUzaTypeInfo();
        try {
          const DWORD thread = GetCurrentThreadId();
          object = new ComVuvUza((*make)(), typeInfo, [thread, onLast] {
            --liveObjects;
            // WM_QUIT ends this thread's message loop, after which the thread uninitialises COM.
            PostThreadMessageW(thread, WM_QUIT, 0, 0);
            if (CoReleaseServerProcess() == 0 && *onLast) (*onLast)();
          });
        } catch (const std::exception&) {
          creation.hr = E_UNEXPECTED;
        }
        if (typeInfo) typeInfo->Release();
        if (object) {
          ++liveObjects;
          creation.hr = typeInfo
                            ? CoMarshalInterThreadInterfaceInStream(
                                  creation.iid, static_cast<::IVuvUza*>(object), &creation.stream)
                            : TYPE_E_CANTLOADLIBRARY;
          run = SUCCEEDED(creation.hr);
          object->Release();  // the marshalled stub holds it now
        } else if (CoReleaseServerProcess() == 0 && *onLast) {
          (*onLast)();
        }
      }
      // The handle is copied first because the creator may return and free creation right after
      // SetEvent.
      const HANDLE done = creation.ready;
      SetEvent(done);  // `creation` is not touched after this
      if (run) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      }
      if (SUCCEEDED(init)) CoUninitialize();
    }).detach();
  } catch (const std::exception&) {
    // Thread creation failed, so the hold taken for the object is returned.
    ServerRelease();
    return E_OUTOFMEMORY;
  }
  WaitForSingleObject(ready.h, INFINITE);
  if (FAILED(creation.hr)) return creation.hr;
  // The stream holds the marshalled object; this call turns it into a proxy in the caller's
  // apartment and frees the stream.
  return CoGetInterfaceAndReleaseStream(creation.stream, riid, out);
}

long LiveVuvUzaObjects() {
  return liveObjects.load();
}

DWORD RegisterVuvUzaFactory(ObjectMaker make, std::function<void()> onLastRelease) {
  auto* factory = new ClassFactory(std::move(make), std::move(onLastRelease));
  DWORD cookie = 0;
  const HRESULT hr = CoRegisterClassObject(kClsidVuvUza, factory, CLSCTX_LOCAL_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();  // COM holds it while it is offered
  if (FAILED(hr)) throw ComError(hr, "CoRegisterClassObject failed");
  return cookie;
}

}  // namespace cb::server::com
