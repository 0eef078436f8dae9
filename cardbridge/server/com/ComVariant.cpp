/*
 * Converts between COM's VARIANT, BSTR and SAFEARRAY and the core's Variant and UTF-16 text, in
 * both directions. ToVariant and FromVariant recurse into arrays element by element, while a data
 * packet's XML travels as raw bytes. ArrayAccess locks a SAFEARRAY's data for one scope, and Count
 * checks for a single dimension before any element is touched. A failed allocation surfaces as
 * std::bad_alloc and an unsupported kind as ComError.
 */
#include "cardbridge/server/com/ComVariant.h"

#include <algorithm>
#include <new>

#include "cardbridge/common/Utf.h"
#include "cardbridge/gateway/IVuvUza.h"

namespace cb::server::com {
namespace {

// SAFEARRAY data held for reading or writing; released when it goes.
class ArrayAccess {
 public:
  // A failed lock is reported as std::bad_alloc, like the allocation failures here.
  explicit ArrayAccess(SAFEARRAY* array) : array_(array) {
    if (SafeArrayAccessData(array_, &data_) != S_OK) throw std::bad_alloc();
  }
  ~ArrayAccess() { SafeArrayUnaccessData(array_); }
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  void* data() const { return data_; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

// Elements of a one-dimensional array.
ULONG Count(SAFEARRAY* array) {
  // Bounds 3..5 give 5 - 3 + 1 = 3 elements, whatever the lower bound is.
  LONG lower = 0, upper = -1;
  // A null array, or one with more than one dimension, is refused before any data is read.
  if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetLBound(array, 1, &lower) != S_OK ||
      SafeArrayGetUBound(array, 1, &upper) != S_OK)
    throw ComError(DISP_E_TYPEMISMATCH, "Invalid variant type");
  return static_cast<ULONG>(upper - lower + 1);
}

}  // namespace

// The length comes from SysStringLen, not the first zero, so embedded zero characters are kept.
std::u16string FromBstr(BSTR text) {
  if (!text) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

BSTR ToBstr(std::u16string_view text) {
  BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                             static_cast<UINT>(text.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

void ToVariant(const Variant& value, VARIANT* out) {
  // Because out is VT_EMPTY from here on, the Empty case needs no work, and a case that throws
  // before setting vt leaves out empty.
  VariantInit(out);
  switch (value.Type()) {
    case VarType::Empty:
      break;
    case VarType::Null:
      out->vt = VT_NULL;
      break;
    case VarType::I4:
      out->vt = VT_I4, out->lVal = value.AsI4();
      break;
    case VarType::Bool:
      out->vt = VT_BOOL, out->boolVal = value.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VarType::R8:
      out->vt = VT_R8, out->dblVal = value.AsR8();
      break;
    case VarType::Date:
      out->vt = VT_DATE, out->date = value.AsDate();
      break;
    case VarType::Str:
      // vt is set only after the BSTR exists, so a throwing ToBstr leaves out as VT_EMPTY.
      out->bstrVal = ToBstr(Utf8ToUtf16(value.AsStr()));
      out->vt = VT_BSTR;
      break;
    case VarType::Array: {
      const auto& items = value.AsArray();
      // The new vector's slots start out empty, so each nested ToVariant finds its slot clear.
      SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
      if (!array) throw std::bad_alloc();
      try {
        ArrayAccess access(array);
        auto* slots = static_cast<VARIANT*>(access.data());
        for (size_t i = 0; i < items.size(); ++i) ToVariant(items[i], &slots[i]);
      } catch (...) {
        SafeArrayDestroy(array);  // clears the elements written so far
        throw;
      }
      // out takes the array only once every element is in; on failure it stays empty.
      out->vt = VT_ARRAY | VT_VARIANT;
      out->parray = array;
      break;
    }
  }
}

void PacketToVariant(const std::string& xml, VARIANT* out) {
  VariantInit(out);
  // Bytes are copied with no terminator: a 10-byte XML text gives a 10-element array.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(xml.size()));
  if (!array) throw std::bad_alloc();
  if (!xml.empty()) {
    ArrayAccess access(array);
    std::copy(xml.begin(), xml.end(), static_cast<char*>(access.data()));
  }
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
}

Variant FromVariant(const VARIANT& value) {
  const VARTYPE vt = value.vt;
  // A reference to a VARIANT is followed to the VARIANT itself, through any number of levels.
  if (vt == (VT_BYREF | VT_VARIANT)) {
    if (!value.pvarVal) throw ComError(E_POINTER, "Invalid pointer");
    return FromVariant(*value.pvarVal);
  }
  // For any other by-reference kind, the flag is dropped for the switch and CB_REF reads through
  // the pointer member.
  const bool byRef = (vt & VT_BYREF) != 0;
  // The value itself, or the one its reference points at; only the member of
  // the kind at hand is read.
#define CB_REF(direct, indirect) (byRef ? *value.indirect : value.direct)
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    case VT_I4:
      return static_cast<int32_t>(CB_REF(lVal, plVal));
    case VT_INT:
      return static_cast<int32_t>(CB_REF(intVal, pintVal));
    // Smaller and unsigned integers widen to int32_t without loss; VT_UI2 values up to 65535 fit.
    case VT_I2:
      return static_cast<int32_t>(CB_REF(iVal, piVal));
    case VT_I1:
      return static_cast<int32_t>(CB_REF(cVal, pcVal));
    case VT_UI1:
      return static_cast<int32_t>(CB_REF(bVal, pbVal));
    case VT_UI2:
      return static_cast<int32_t>(CB_REF(uiVal, puiVal));
    case VT_BOOL:
      // Any non-zero VARIANT_BOOL reads as true, not only VARIANT_TRUE.
      return CB_REF(boolVal, pboolVal) != VARIANT_FALSE;
    case VT_R8:
      return CB_REF(dblVal, pdblVal);
    case VT_R4:
      return static_cast<double>(CB_REF(fltVal, pfltVal));
    case VT_DATE:
      return Variant::FromDate(CB_REF(date, pdate));
    case VT_BSTR:
      return Utf16ToUtf8(FromBstr(CB_REF(bstrVal, pbstrVal)));
    case VT_ARRAY | VT_UI1: {
      SAFEARRAY* array = CB_REF(parray, pparray);
      const ULONG n = Count(array);
      // An empty byte array gives the empty text without locking the array.
      if (n == 0) return std::string();
      ArrayAccess access(array);
      return std::string(static_cast<const char*>(access.data()), n);
    }
    case VT_ARRAY | VT_VARIANT: {
      SAFEARRAY* array = CB_REF(parray, pparray);
      const ULONG n = Count(array);
      std::vector<Variant> items;
      items.reserve(n);
      if (n) {
        ArrayAccess access(array);
        const auto* slots = static_cast<const VARIANT*>(access.data());
        for (ULONG i = 0; i < n; ++i) items.push_back(FromVariant(slots[i]));
      }
      return Variant::FromArray(std::move(items));
    }
    default:
      // Every other kind lands here, VT_I8, VT_CY and arrays of other element types among them.
      throw ComError(DISP_E_TYPEMISMATCH, "Invalid variant type");
  }
#undef CB_REF
}

}  // namespace cb::server::com
