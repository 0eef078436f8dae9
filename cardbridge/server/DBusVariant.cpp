/*
 * Converts between cb::Variant and the QVariant that Qt's D-Bus layer sends and receives.
 * ToQVariant works through arrays by recursion and turns dates into text. Empty and null both go
 * out as an empty list. FromDBusVariant maps each Qt integer width onto VT_I4 through FromInteger,
 * which throws EConvertError when a value does not fit in 32 bits. It also unwraps nested
 * QDBusVariant values and arrays that arrive still marshalled as a QDBusArgument. An empty array
 * comes back as VT_EMPTY, so a value sent as empty or null reads back as empty.
 */
#include "cardbridge/server/DBusVariant.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <limits>

#include "cardbridge/common/Error.h"

namespace cb::server {

namespace {

QVariant ToQVariant(const Variant& value) {
  switch (value.Type()) {
    case VarType::I4:
      return QVariant(static_cast<int>(value.AsI4()));
    case VarType::Bool:
      return QVariant(value.AsBool());
    case VarType::R8:
      return QVariant(value.AsR8());
    case VarType::Str:
      return QVariant(QString::fromStdString(value.AsStr()));
    case VarType::Date:
      // A date goes out as text, so a receiver gets VT_BOOL-free plain text back, never a date.
      return QVariant(QString::fromStdString(DateTimeToText(value.AsDate())));
    case VarType::Array: {
      QVariantList items;
      // Each item of a QVariantList goes out as one "v" of the "av".
      for (const Variant& item : value.AsArray()) items << ToQVariant(item);
      return QVariant(items);
    }
    case VarType::Empty:
    case VarType::Null:
      break;
  }
  // Empty and Null both reach this line and leave as an empty "av".
  return QVariant(QVariantList{});
}

Variant FromInteger(qlonglong n) {
  // For example, a UInt of 3000000000 exceeds 2147483647 and throws here instead of wrapping to a
  // negative number.
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    throw EConvertError(Format("Integer %lld does not fit a VARIANT of type (Integer)", n));
  return Variant(static_cast<int32_t>(n));
}

Variant FromArgument(const QDBusArgument& arg) {
  // Only an array of variants is accepted; any other container, such as "as" or a map, throws.
  const QString signature = arg.currentSignature();
  if (signature != QLatin1String("av"))
    throw EConvertError(
        Format("Cannot receive a VARIANT of D-Bus type %s", signature.toUtf8().constData()));
  std::vector<Variant> items;
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant item;
    arg >> item;
    items.push_back(FromDBusVariant(item.variant()));
  }
  arg.endArray();
  // An empty array maps back to VT_EMPTY, matching how Empty and Null are sent.
  if (items.empty()) return Variant();
  return Variant::FromArray(std::move(items));
}

}  // namespace

QDBusVariant ToDBusVariant(const Variant& value) {
  return QDBusVariant(ToQVariant(value));
}

Variant FromDBusVariant(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
      return Variant(static_cast<int32_t>(value.toInt()));
    case QMetaType::Bool:
      return Variant(value.toBool());
    case QMetaType::Double:
      return Variant(value.toDouble());
    case QMetaType::QString:
      return Variant(value.toString().toStdString());
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
      return FromInteger(value.toLongLong());
    case QMetaType::ULongLong:
      // A value above INT32_MAX is replaced by the largest qlonglong, so FromInteger always
      // rejects it, whatever toLongLong would make of a value beyond its range.
      if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<int32_t>::max()))
        return FromInteger(std::numeric_limits<qlonglong>::max());
      return FromInteger(value.toLongLong());
    case QMetaType::QVariantList: {
      std::vector<Variant> items;
      for (const QVariant& item : value.toList()) items.push_back(FromDBusVariant(item));
      if (items.empty()) return Variant();
      return Variant::FromArray(std::move(items));
    }
    default:
      break;
  }
  // An array that is still marshalled arrives as a QDBusArgument, and a variant nested in a
  // variant is unwrapped by recursion.
  if (value.metaType() == QMetaType::fromType<QDBusArgument>())
    return FromArgument(qvariant_cast<QDBusArgument>(value));
  if (value.metaType() == QMetaType::fromType<QDBusVariant>())
    return FromDBusVariant(qvariant_cast<QDBusVariant>(value).variant());
  // Any other type, such as a byte array or an object path, cannot become a VARIANT.
  throw EConvertError(Format("Cannot receive a VARIANT of type %s", value.metaType().name()));
}

}  // namespace cb::server
