/*
 * Holds the command-line shape of each IVuvUza method and turns a returned result code into a
 * sentence. Shapes is built once, on its first call, as a function-local static. Usage lists its
 * entries in name order, and Meaning tests the codes in a fixed order.
 */
#include "tools/vuvuza/Methods.h"

#include <cstdio>

namespace vuvuza {

const std::map<std::string, MethodShape>& Shapes() {
  static const std::map<std::string, MethodShape> shapes = {
      {"GetCardInfo", {{"ACardNo"}, "s", "dsGetCardInfo"}},
      {"WriteCardSale", {{"ASQL", "ABranch", "ASheetNo"}, "sss", nullptr}},
      {"TestVuvUzaCn", {{}, "", nullptr}},
      {"GetNewCardInfo", {{"ACardNo", "APassWord"}, "ss", "dsGetCardInfo"}},
      {"ChangePassWord", {{"ACardNo", "APassWord", "ANewPassWord", "AUseCardId"}, "ssss", nullptr}},
      {"GetVipInfo", {{"ACardNo"}, "s", "dsGetVipInfo"}},
      {"WriteVipAcc", {{"ACardNo", "ABranch", "OperId", "AAccValue"}, "sssd", nullptr}},
      {"ChangeCardStatus", {{"sRemoteSql", "sCardNo", "iMode", "sOperNo"}, "ssis", nullptr}},
  };
  return shapes;
}

std::string Meaning(const std::string& method, const std::string& rest, const std::string& msg) {
  const bool read = method == "GetCardInfo" || method == "GetNewCardInfo" || method == "GetVipInfo";
  // -13 and -11 are tested before any per-method case, so they read the same for every method.
  if (rest == "-13") return "not bound to the head office: check Host/WebName/WebPort and the log";
  if (rest == "-11") return "error: " + msg;
  if (read && rest == "11") return "read done: the record follows";
  if (read && rest == "10") return "the answer held no table or more than one";
  if (method == "TestVuvUzaCn") {
    if (rest == "11") return "the head office answers";
    if (rest == "-12")
      return msg.empty() ? "line test failed: the head office answered false"
                         : "line test failed: " + msg;
  }
  // Any result other than "true" here, "0" and "1" included, reads as not changed.
  if (method == "ChangeCardStatus") return rest == "true" ? "status changed" : "status not changed";
  if (method == "WriteCardSale" || method == "ChangePassWord" || method == "WriteVipAcc") {
    if (rest == "1") return "written";
    if (rest == "0") return "not written";
    // Every other code from these three write methods lands here, not on "unexpected".
    return "the head office's code: see its operator log";
  }
  // Reached by read methods and TestVuvUzaCn when the code matches none of their cases.
  return "unexpected";
}

int Usage(const char* options) {
  std::fprintf(stderr, "usage: vuvuza %s METHOD [ARGUMENT...]\n", options);
  for (const auto& [name, shape] : Shapes()) {
    std::fprintf(stderr, "  %s", name.c_str());
    // A method without parameters, such as TestVuvUzaCn, prints its name alone.
    for (const char* p : shape.params) std::fprintf(stderr, " %s", p);
    std::fprintf(stderr, "\n");
  }
  return 2;
}

}  // namespace vuvuza
