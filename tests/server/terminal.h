// A terminal's side of the object server for tests: a bus connection of its
// own, blocking calls to VaskServer.VuvUza, and the VARIANT wrappers.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace cb::testing {

class Terminal {
 public:
  // Connects to the bus at address under the connection name (unique in the
  // process). Any thread; the terminal is then used from that thread.
  Terminal(const QString& address, QString name);
  ~Terminal();
  // Leaves the bus; the objects it holds are dropped by the server.
  void Leave();
  QDBusConnection Bus() const;

  // Calls method of interface on the object at path and waits for the answer
  // (at most 20 s).
  QDBusMessage Call(const QString& path, const char* interface, const char* method,
                    const QVariantList& args = {}) const;
  // CreateInstance: the new object's path, empty when the creation failed
  // (then error, when given, says why).
  QString Create(QString* error = nullptr) const;

 private:
  QString name_;
};

// A VARIANT argument holding inner.
QVariant V(const QVariant& inner);
// VT_EMPTY: an empty array of variants in a variant.
QVariant Empty();
// The content of an out argument of type v.
QVariant Inner(const QVariant& out);

}  // namespace cb::testing
