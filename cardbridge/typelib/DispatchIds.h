// Dispatch ids of the type library VaskServer (VaskServer.idl), in vtable
// order: what a late-bound caller passes to IDispatch::Invoke. A test checks
// them against the IDL and, on Windows, against the compiled type library.
#pragma once

#include <cstdint>

namespace cb::typelib {

struct DispatchId {
  const char* name;
  int32_t id;
};

// IAppServer: vtable entries 7 to 13.
inline constexpr DispatchId kAppServerIds[] = {
    {"AS_ApplyUpdates", 20000000},     {"AS_GetRecords", 20000001}, {"AS_DataRequest", 20000002},
    {"AS_GetProviderNames", 20000003}, {"AS_GetParams", 20000004},  {"AS_RowRequest", 20000005},
    {"AS_Execute", 20000006},
};

// IVuvUza: vtable entries 14 to 21.
inline constexpr DispatchId kVuvUzaIds[] = {
    {"GetCardInfo", 301},    {"WriteCardSale", 302},    {"TestVuvUzaCn", 303},
    {"GetNewCardInfo", 304}, {"ChangePassWord", 305},   {"GetVipInfo", 306},
    {"WriteVipAcc", 307},    {"ChangeCardStatus", 308},
};

}  // namespace cb::typelib
