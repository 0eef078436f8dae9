/*
 * Finds a response header's value by name, ignoring ASCII case.
 */
#include "platform/HttpTransport.h"

#include "cardbridge/common/Utf.h"

namespace cb::platform {

std::string HttpResponse::Header(const std::string& name) const {
  for (const HttpHeader& h : headers) {
    // First match wins; repeated headers give the earliest value.
    if (SameTextAscii(h.name, name)) return h.value;
  }
  return {};
}

}  // namespace cb::platform
