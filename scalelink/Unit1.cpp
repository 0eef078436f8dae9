// The five exports: each turns its C arguments into the library's own types, runs on a fresh
// view of the machine and keeps every exception inside the library.
#include "scalelink/Unit1.h"

#include <string_view>

#include "scalelink/ControlFile.h"
#include "scalelink/ExchangeEnv.h"
#include "scalelink/Records.h"

namespace {

std::string_view Text(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// Runs one export; an exception (memory exhausted, say) must not cross the C boundary and
// ends the call with the failure result.
template <typename Body>
int32_t Guarded(int32_t onError, Body body) noexcept {
  try {
    const auto env = scalelink::MakeSystemExchangeEnv();
    return body(*env);
  } catch (...) {
    return onError;
  }
}

}  // namespace

extern "C" {

SCALELINK_API int32_t SCALELINK_CALL F_DibCtrl(const char* Dir, int32_t ScaleNo, const char* IpAddr,
                                               int32_t ComPort) {
  return Guarded(-1, [&](scalelink::ExchangeEnv& env) {
    return scalelink::DibCtrl(env, Text(Dir), ScaleNo, Text(IpAddr), ComPort);
  });
}

SCALELINK_API int32_t SCALELINK_CALL F_Ctrl(const char* Dir, const char* CtrlCommand) {
  return Guarded(-1, [&](scalelink::ExchangeEnv& env) {
    return scalelink::Ctrl(env, Text(Dir), Text(CtrlCommand));
  });
}

SCALELINK_API int32_t SCALELINK_CALL F_Describe(const char* Dir, int32_t Num1, int32_t Num2,
                                                int32_t Num3, const char* LineText1,
                                                const char* LineText2, const char* LineText3) {
  return Guarded(0, [&](scalelink::ExchangeEnv& env) {
    return scalelink::Describe(env, Text(Dir), Num1, Num2, Num3, Text(LineText1), Text(LineText2),
                               Text(LineText3));
  });
}

SCALELINK_API int32_t SCALELINK_CALL F_DesSend(const char* Dir, int32_t Num1, int32_t Num2,
                                               int32_t Num3, const char* LineText, int32_t LineNo) {
  return Guarded(-1, [&](scalelink::ExchangeEnv& env) {
    return scalelink::DesSend(env, Text(Dir), Num1, Num2, Num3, Text(LineText), LineNo);
  });
}

SCALELINK_API int32_t SCALELINK_CALL F_Send(const char* NameText, const char* Dir, int32_t Num1,
                                            int32_t Num2, int32_t Num3, int32_t Num4, int32_t Num5,
                                            int32_t Num6, int32_t Num7, int32_t Num8, int32_t Num9,
                                            int32_t Num10, int32_t Num11, int32_t Num12) {
  return Guarded(-1, [&](scalelink::ExchangeEnv& env) {
    const scalelink::T2Numbers num{Num1, Num2, Num3, Num4,  Num5,  Num6,
                                   Num7, Num8, Num9, Num10, Num11, Num12};
    return scalelink::Send(env, Text(NameText), Text(Dir), num);
  });
}

}  // extern "C"
