// Qt computes the D-Bus signature of a container type the first time a value
// of it is sent and caches it without guarding that first store: two threads
// sending their first arrays at once can free the text that the other is
// marshalling. Every process that calls or serves from several threads calls
// this first; the signatures are then computed once, on one thread.
#pragma once

#include <QDBusMetaType>
#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <mutex>

namespace cb::server {

inline void PrepareDBusSignatures() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const QMetaType type :
         {QMetaType::fromType<QVariantList>(), QMetaType::fromType<QStringList>(),
          QMetaType::fromType<QVariantMap>(), QMetaType::fromType<QByteArrayList>()})
      QDBusMetaType::typeToSignature(type);
  });
}

}  // namespace cb::server
