// VARIANTs and BSTRs of the COM object server, and the core's Variant and
// wide text they carry. Data packets travel as a byte array (VT_ARRAY |
// VT_UI1) holding the packet's XML, the form a client data set's Data takes.
#pragma once

#include <windows.h>

#include <string>

#include "cardbridge/common/Variant.h"

namespace cb::server::com {

// Owner of a VARIANT: cleared when it goes.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&v_); }
  ~OwnedVariant() { VariantClear(&v_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

// UTF-16 text of a BSTR (null is the empty text) and a new BSTR of a text;
// the caller frees it with SysFreeString. Throws std::bad_alloc when the
// system has no memory for it.
std::u16string FromBstr(BSTR text);
BSTR ToBstr(std::u16string_view text);

// Writes value into out, which must hold no value that needs clearing:
// empty, null, VT_I4, VT_BOOL (-1 for true), VT_R8, VT_BSTR, VT_DATE, and an
// array as VT_ARRAY | VT_VARIANT with lower bound 0.
void ToVariant(const Variant& value, VARIANT* out);

// Writes a data packet's XML as VT_ARRAY | VT_UI1 into out.
void PacketToVariant(const std::string& xml, VARIANT* out);

// The core's Variant of a caller's VARIANT, through a VT_BYREF and a
// VT_VARIANT reference: the kinds above, the smaller integer types and
// VT_R4 as VT_I4 and VT_R8, and a byte array (a data packet) as its text.
// Throws ComError (DISP_E_TYPEMISMATCH) for any other kind.
Variant FromVariant(const VARIANT& value);

}  // namespace cb::server::com
