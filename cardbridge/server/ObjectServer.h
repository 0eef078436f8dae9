// The object server: offers the class factory of VuvUza on a bus and serves
// one object per creation. Each object runs its calls one at a time on a
// worker thread of its own; calls on different objects run in parallel. An
// object is dropped when its terminal calls Release or leaves the bus.
//
// On the bus: the name VaskServer.VuvUza, the factory at /VuvUza (interface
// VaskServer.ClassFactory, CreateInstance answering the new object's path),
// objects at /VuvUza/<n> with VaskServer.IVuvUza, VaskServer.IAppServer and
// VaskServer.Object (Release). A failing call answers the error
// VaskServer.Error.Unexpected with its message.
//
// Limits a local client cannot exhaust: a call far larger than any a terminal
// makes, calls queued behind a busy object beyond a few, and objects beyond
// what any branch's terminal holds are refused at once with
// org.freedesktop.DBus.Error.LimitsExceeded, a call carrying file descriptors
// with org.freedesktop.DBus.Error.InvalidArgs; the bus connection goes on
// reading whatever the objects do.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "cardbridge/gateway/IVuvUza.h"

class QDBusServiceWatcher;
class QThread;

namespace cb::server {

inline constexpr char kFactoryPath[] = "/VuvUza";
inline constexpr char kClassFactoryInterface[] = "VaskServer.ClassFactory";
inline constexpr char kObjectInterface[] = "VaskServer.Object";
inline constexpr char kUnexpectedError[] = "VaskServer.Error.Unexpected";

// The largest call an object takes, counting its text as UTF-16: a card
// number is tens of characters, a statement a few kilobytes.
inline constexpr qsizetype kMaxCallBytes = 64 * 1024;
// Calls one object holds, the running one included; a terminal waits for each
// answer before its next call.
inline constexpr int kMaxWaitingCalls = 16;
// Objects one bus connection (one terminal) may hold at once.
inline constexpr int kMaxObjectsPerTerminal = 64;

class ServedObject;
class FactoryObject;

class ObjectServer : public QObject {
  Q_OBJECT

 public:
  // Makes the object behind one creation. Called on the new object's own
  // worker thread, which also destroys it; a cb::Exception fails the creation
  // with its message.
  using ObjectMaker = std::function<std::unique_ptr<IVuvUza>()>;

  // Lives on the thread that creates it (the main thread), which must run an
  // event loop.
  ObjectServer(QDBusConnection bus, ObjectMaker makeObject, QObject* parent = nullptr);
  // Withdraws the factory and every object and stops their threads.
  ~ObjectServer() override;

  // Exports the factory and asks for the bus name, without queueing for it.
  // An empty text when the name is ours; otherwise why the factory is not
  // offered (no bus, the name is another peer's, the request was refused).
  QString Offer(const QString& busName);

  // Withdraws the factory and the bus name, drops every object and waits up
  // to timeoutMs for their threads; true when all ended in time. Objects busy
  // in a call finish it first.
  bool Withdraw(int timeoutMs);

  // Objects alive now. Main thread.
  int ObjectCount() const { return static_cast<int>(objects_.size()); }

 signals:
  // The last object alive has been dropped (after at least one was created).
  void lastObjectReleased();

 private:
  friend class ServedObject;
  friend class FactoryObject;
  struct Entry {
    QString owner;
    QString path;
    QThread* thread = nullptr;
    QObject* worker = nullptr;       // lives on thread
    ServedObject* object = nullptr;  // lives on the dispatch thread
    bool dropped = false;
    bool created = false;  // the object exists and its path was answered
  };

  void CreateInstance(const QDBusMessage& call);
  void MarkCreated(int id);
  void Drop(int id);
  void DropOwner(const QString& owner);
  void ObjectThreadFinished(int id);

  QDBusConnection bus_;
  ObjectMaker makeObject_;
  // Receives every call of the factory and the objects from the bus and hands
  // it on; never waits for an object.
  QThread* dispatch_;
  QObject* dispatchContext_;
  std::unique_ptr<FactoryObject> factory_;
  QDBusServiceWatcher* watcher_;
  QString busName_;
  QHash<int, Entry> objects_;
  int lastId_ = 0;
};

}  // namespace cb::server
