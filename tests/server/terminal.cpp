/*
 * A test client for the VuvUza service: each Terminal opens its own named connection to a bus
 * address, sends blocking calls with a 20-second timeout, and closes the connection on Leave or
 * destruction. Create asks the class factory for a new object's path. V, Empty and Inner wrap and
 * unwrap values in D-Bus variants.
 */
#include "terminal.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <utility>

#include "cardbridge/server/DBusSignatures.h"

namespace cb::testing {

Terminal::Terminal(const QString& address, QString name) : name_(std::move(name)) {
  // Terminals call from many threads at once.
  server::PrepareDBusSignatures();
  // Bus() finds the connection again by name_, so each Terminal needs its own name.
  QDBusConnection::connectToBus(address, name_);
}

Terminal::~Terminal() {
  Leave();
}

void Terminal::Leave() {
  QDBusConnection::disconnectFromBus(name_);
}

QDBusConnection Terminal::Bus() const {
  return QDBusConnection(name_);
}

QDBusMessage Terminal::Call(const QString& path, const char* interface, const char* method,
                            const QVariantList& args) const {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("VaskServer.VuvUza"), path, QLatin1String(interface), QLatin1String(method));
  call.setArguments(args);
  return Bus().call(call, QDBus::Block, 20000);
}

QString Terminal::Create(QString* error) const {
  const QDBusMessage reply = Call("/VuvUza", "VaskServer.ClassFactory", "CreateInstance");
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // On failure the path is empty and error, when given, receives the error name and message.
    if (error) *error = reply.errorName() + " " + reply.errorMessage();
    return QString();
  }
  return qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
}

QVariant V(const QVariant& inner) {
  return QVariant::fromValue(QDBusVariant(inner));
}

QVariant Empty() {
  return V(QVariant(QVariantList{}));
}

QVariant Inner(const QVariant& out) {
  return qvariant_cast<QDBusVariant>(out).variant();
}

}  // namespace cb::testing
