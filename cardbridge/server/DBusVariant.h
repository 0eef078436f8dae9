// VARIANT values on the wire: a cb::Variant travels as a D-Bus variant holding
// VT_I4 as "i", VT_BOOL as "b", VT_R8 as "d", text as "s", an array as "av"
// and VT_EMPTY as an empty "av". The wire has no null and no date: null goes
// out like empty, a date as its text.
#pragma once

#include <QDBusVariant>
#include <QVariant>

#include "cardbridge/common/Variant.h"

namespace cb::server {

// The D-Bus variant of value.
QDBusVariant ToDBusVariant(const Variant& value);

// The cb::Variant of a received variant (the content of a QDBusVariant, or a
// QDBusArgument for an array). Integers of other widths that fit 32 bits are
// VT_I4. Throws EConvertError for a value of any other kind.
Variant FromDBusVariant(const QVariant& value);

}  // namespace cb::server
