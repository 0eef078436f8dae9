#include "cardbridge/server/ObjectServer.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QThread>

#include "cardbridge/server/TypelibXml.h"
#include "cardbridge/server/VuvUzaCalls.h"

namespace cb::server {

namespace {

// The <interface> elements of an introspection document, as a virtual object
// hands them to the bus.
QString InterfacesOf(const char* xml) {
  const QString text = QString::fromUtf8(xml);
  const qsizetype first = text.indexOf(QLatin1String("<interface"));
  const QLatin1String close("</interface>");
  const qsizetype last = text.lastIndexOf(close);
  if (first < 0 || last < first) return QString();
  return text.mid(first, last + close.size() - first);
}

bool IsBusInterface(const QString& interface) {
  return interface.startsWith(QLatin1String("org.freedesktop.DBus."));
}

void Answer(const QDBusConnection& bus, const QDBusMessage& call, const QDBusMessage& answer) {
  if (call.isReplyRequired()) bus.send(answer);
}

}  // namespace

// The class factory at /VuvUza; lives on the server's (main) thread.
class FactoryObject : public QDBusVirtualObject {
 public:
  explicit FactoryObject(ObjectServer* server) : server_(server) {}

  QString introspect(const QString&) const override { return InterfacesOf(kClassFactoryXml); }

  bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
    if (call.type() != QDBusMessage::MethodCallMessage || IsBusInterface(call.interface()))
      return false;
    const bool ours =
        call.interface().isEmpty() || call.interface() == QLatin1String(kClassFactoryInterface);
    if (!ours || call.member() != QLatin1String("CreateInstance")) {
      Answer(
          bus, call,
          call.createErrorReply(
              QDBusError::UnknownMethod,
              QStringLiteral("No method %1 in interface %2").arg(call.member(), call.interface())));
      return true;
    }
    if (!call.signature().isEmpty()) {
      Answer(bus, call,
             call.createErrorReply(QDBusError::InvalidArgs,
                                   QStringLiteral("CreateInstance takes no arguments")));
      return true;
    }
    server_->CreateInstance(call);
    return true;
  }

 private:
  ObjectServer* server_;
};

// One VuvUza object on the bus. It lives on its own worker thread, which makes,
// calls and destroys the object behind it; the bus delivers its calls on that
// thread one at a time.
class ServedObject : public QDBusVirtualObject {
 public:
  // owner: the unique bus name of the terminal that created the object.
  ServedObject(ObjectServer* server, int id, QDBusConnection bus, QString path, QString owner)
      : server_(server),
        id_(id),
        bus_(std::move(bus)),
        path_(std::move(path)),
        owner_(std::move(owner)) {}

  // Worker thread: makes the object, exports it and answers the creation.
  void Create(const QDBusMessage& call, const ObjectServer::ObjectMaker& make) {
    try {
      object_ = make();
    } catch (const std::exception& e) {
      FailCreation(call, QString::fromUtf8(e.what()));
      return;
    }
    if (!object_) {
      FailCreation(call, QStringLiteral("No object was created"));
      return;
    }
    if (!bus_.registerVirtualObject(path_, this, QDBusConnection::SingleNode)) {
      FailCreation(call, QStringLiteral("Cannot export the object at %1").arg(path_));
      return;
    }
    // Told before the answer, so the server knows of the object before any
    // Release of it arrives.
    ObjectServer* server = server_;
    const int id = id_;
    QMetaObject::invokeMethod(
        server, [server, id] { server->MarkCreated(id); }, Qt::QueuedConnection);
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path_))));
  }

  // Worker thread: withdraws the object, destroys it and ends the thread.
  void Shutdown() {
    released_ = true;
    bus_.unregisterObject(path_);
    object_.reset();
    QThread::currentThread()->quit();
  }

  QString introspect(const QString&) const override { return InterfacesOf(kVuvUzaXml); }

  bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
    if (call.type() != QDBusMessage::MethodCallMessage || IsBusInterface(call.interface()))
      return false;
    // An object serves the terminal that created it, as an interface pointer
    // does: no other peer may call it, read its results or release it.
    if (call.service() != owner_) {
      Answer(bus, call,
             call.createErrorReply(
                 QDBusError::AccessDenied,
                 QStringLiteral("The object %1 belongs to another terminal").arg(path_)));
      return true;
    }
    if (released_ || !object_) {
      Answer(bus, call,
             call.createErrorReply(QDBusError::UnknownObject,
                                   QStringLiteral("The object %1 has been released").arg(path_)));
      return true;
    }
    if (call.member() == QLatin1String("Release") &&
        (call.interface().isEmpty() || call.interface() == QLatin1String(kObjectInterface))) {
      released_ = true;
      Answer(bus, call, call.createReply());
      ObjectServer* server = server_;
      const int id = id_;
      QMetaObject::invokeMethod(
          server, [server, id] { server->Drop(id); }, Qt::QueuedConnection);
      return true;
    }
    Answer(bus, call, Invoke(call));
    return true;
  }

 private:
  QDBusMessage Invoke(const QDBusMessage& call) {
    try {
      return call.createReply(CallVuvUza(*object_, call.interface(), call.member(),
                                         call.signature(), call.arguments()));
    } catch (const UnknownMethod& e) {
      return call.createErrorReply(QDBusError::UnknownMethod, QString::fromUtf8(e.what()));
    } catch (const InvalidArguments& e) {
      return call.createErrorReply(QDBusError::InvalidArgs, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
      // ComError and anything else the object lets out: the failing result
      // with the message as the caller's error information.
      return call.createErrorReply(QLatin1String(kUnexpectedError), QString::fromUtf8(e.what()));
    }
  }

  void FailCreation(const QDBusMessage& call, const QString& message) {
    bus_.send(call.createErrorReply(QLatin1String(kUnexpectedError), message));
    released_ = true;
    ObjectServer* server = server_;
    const int id = id_;
    QMetaObject::invokeMethod(
        server, [server, id] { server->Drop(id); }, Qt::QueuedConnection);
  }

  ObjectServer* const server_;
  const int id_;
  QDBusConnection bus_;
  const QString path_;
  const QString owner_;
  std::unique_ptr<IVuvUza> object_;
  bool released_ = false;
};

ObjectServer::ObjectServer(QDBusConnection bus, ObjectMaker makeObject, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      makeObject_(std::move(makeObject)),
      factory_(std::make_unique<FactoryObject>(this)),
      watcher_(new QDBusServiceWatcher(this)) {
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this](const QString& owner) { DropOwner(owner); });
}

ObjectServer::~ObjectServer() {
  // Threads still busy in a call are waited for: their objects point back here.
  Withdraw(-1);
}

bool ObjectServer::Offer(const QString& busName) {
  if (!bus_.isConnected()) return false;
  if (!bus_.registerVirtualObject(QLatin1String(kFactoryPath), factory_.get(),
                                  QDBusConnection::SingleNode))
    return false;
  busName_ = busName;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus_.interface()->registerService(busName, QDBusConnectionInterface::QueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid();
}

bool ObjectServer::Withdraw(int timeoutMs) {
  if (bus_.isConnected()) {
    bus_.unregisterObject(QLatin1String(kFactoryPath));
    if (!busName_.isEmpty()) bus_.interface()->unregisterService(busName_);
  }
  busName_.clear();
  for (auto it = objects_.cbegin(); it != objects_.cend(); ++it) Drop(it.key());
  const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                              : QDeadlineTimer(timeoutMs));
  bool allEnded = true;
  for (const Entry& entry : std::as_const(objects_))
    allEnded = entry.thread->wait(deadline) && allEnded;
  if (!allEnded) return false;
  // Finished threads: free them now rather than through the queued signal.
  const QList<int> ids = objects_.keys();
  for (int id : ids) ObjectThreadFinished(id);
  return true;
}

void ObjectServer::CreateInstance(const QDBusMessage& call) {
  const int id = ++lastId_;
  const QString path = QStringLiteral("%1/%2").arg(QLatin1String(kFactoryPath)).arg(id);
  const QString owner = call.service();

  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("VuvUza%1").arg(id));
  auto* object = new ServedObject(this, id, bus_, path, owner);
  object->moveToThread(thread);
  connect(thread, &QThread::finished, this, [this, id] { ObjectThreadFinished(id); });
  objects_.insert(id, Entry{owner, path, thread, object});

  if (!owner.isEmpty() && !watcher_->watchedServices().contains(owner)) {
    watcher_->addWatchedService(owner);
    // The terminal may have left before the watch was in place.
    auto* check = new QDBusPendingCallWatcher(
        bus_.interface()->asyncCall(QStringLiteral("NameHasOwner"), owner), this);
    connect(check, &QDBusPendingCallWatcher::finished, this,
            [this, owner](QDBusPendingCallWatcher* w) {
              const QDBusPendingReply<bool> reply = *w;
              if (reply.isValid() && !reply.value()) DropOwner(owner);
              w->deleteLater();
            });
  }

  thread->start();
  const ObjectMaker make = makeObject_;
  QMetaObject::invokeMethod(
      object, [object, call, make] { object->Create(call, make); }, Qt::QueuedConnection);
}

void ObjectServer::MarkCreated(int id) {
  const auto it = objects_.find(id);
  if (it != objects_.end()) it->created = true;
}

void ObjectServer::Drop(int id) {
  const auto it = objects_.find(id);
  if (it == objects_.end() || it->dropped) return;
  it->dropped = true;
  ServedObject* object = it->object;
  bus_.unregisterObject(it->path);
  QMetaObject::invokeMethod(
      object, [object] { object->Shutdown(); }, Qt::QueuedConnection);
  // Stays in the table until its thread has ended.
  const QString owner = it->owner;
  it->owner.clear();
  bool ownerHasMore = false;
  for (const Entry& entry : std::as_const(objects_)) ownerHasMore |= entry.owner == owner;
  if (!owner.isEmpty() && !ownerHasMore) watcher_->removeWatchedService(owner);
}

void ObjectServer::DropOwner(const QString& owner) {
  QList<int> ids;
  for (auto it = objects_.cbegin(); it != objects_.cend(); ++it)
    if (it->owner == owner) ids << it.key();
  for (int id : ids) Drop(id);
  watcher_->removeWatchedService(owner);
}

void ObjectServer::ObjectThreadFinished(int id) {
  const auto it = objects_.find(id);
  if (it == objects_.end()) return;
  it->thread->wait();  // finished already: returns once the thread has left run()
  delete it->object;
  delete it->thread;
  const bool wasAlive = it->created;
  objects_.erase(it);
  // A creation that failed never made an object alive.
  if (wasAlive && objects_.isEmpty()) emit lastObjectReleased();
}

}  // namespace cb::server
