// The methods of one VuvUza object on the bus: the eight of VaskServer.IVuvUza
// and the seven of VaskServer.IAppServer, each mapped onto IVuvUza. In
// parameters are in arguments in their order; a by-reference parameter is an
// in argument in its place and an out argument, out arguments in the same
// order, a function result last.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <stdexcept>

#include "cardbridge/gateway/IVuvUza.h"

namespace cb::server {

inline constexpr char kIVuvUzaInterface[] = "VaskServer.IVuvUza";
inline constexpr char kIAppServerInterface[] = "VaskServer.IAppServer";

// A call that names no method of the object, or passes arguments of the wrong
// types; answered with the bus's own errors, never reaching the object.
class UnknownMethod : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class InvalidArguments : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls member (of interface, or of either interface when interface is empty)
// on object with the call's arguments of the D-Bus signature and returns the
// out arguments. Throws UnknownMethod, InvalidArguments, or what the object
// throws (ComError and any other exception).
QVariantList CallVuvUza(IVuvUza& object, const QString& interface, const QString& member,
                        const QString& signature, const QVariantList& args);

// "Interface.Method(in signature)" of every method served, in table order.
QStringList VuvUzaMethodSignatures();

}  // namespace cb::server
