#include "cardbridge/server/ObjectServer.h"

#include <dbus/dbus.h>

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <limits>

#include "cardbridge/server/DBusSignatures.h"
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

// What a call's arguments hold: their size in memory (text as UTF-16) and the
// file descriptors among them, which no call of the object takes.
struct CallLoad {
  qsizetype bytes = 0;
  int descriptors = 0;
};

void AddValue(const QVariant& value, int depth, CallLoad& load);

// Adds the values of a container argument, walked as they were received.
void AddArgument(const QDBusArgument& arg, int depth, CallLoad& load) {
  if (depth > 64) return;  // the bus allows no deeper nesting
  switch (arg.currentType()) {
    case QDBusArgument::VariantType: {
      QDBusVariant inner;
      arg >> inner;
      AddValue(inner.variant(), depth + 1, load);
      return;
    }
    case QDBusArgument::ArrayType:
      arg.beginArray();
      while (!arg.atEnd()) AddArgument(arg, depth + 1, load);
      arg.endArray();
      return;
    case QDBusArgument::StructureType:
      arg.beginStructure();
      while (!arg.atEnd()) AddArgument(arg, depth + 1, load);
      arg.endStructure();
      return;
    case QDBusArgument::MapType:
      arg.beginMap();
      while (!arg.atEnd()) {
        arg.beginMapEntry();
        AddArgument(arg, depth + 1, load);
        AddArgument(arg, depth + 1, load);
        arg.endMapEntry();
      }
      arg.endMap();
      return;
    default:
      AddValue(arg.asVariant(), depth + 1, load);
  }
}

void AddValue(const QVariant& value, int depth, CallLoad& load) {
  const QMetaType type = value.metaType();
  if (type == QMetaType::fromType<QString>()) {
    load.bytes += value.toString().size() * 2;
  } else if (type == QMetaType::fromType<QByteArray>()) {
    load.bytes += value.toByteArray().size();
  } else if (type == QMetaType::fromType<QStringList>()) {
    for (const QString& s : value.toStringList()) load.bytes += s.size() * 2;
  } else if (type == QMetaType::fromType<QDBusVariant>()) {
    AddValue(qvariant_cast<QDBusVariant>(value).variant(), depth + 1, load);
  } else if (type == QMetaType::fromType<QDBusArgument>()) {
    AddArgument(qvariant_cast<QDBusArgument>(value), depth, load);
  } else {
    load.bytes += 8;
    load.descriptors += type == QMetaType::fromType<QDBusUnixFileDescriptor>();
  }
}

CallLoad LoadOf(const QDBusMessage& call) {
  CallLoad load;
  for (const QVariant& argument : call.arguments()) AddValue(argument, 0, load);
  return load;
}

QDBusMessage TooLarge(const QDBusMessage& call, qsizetype bytes) {
  return call.createErrorReply(
      QDBusError::LimitsExceeded,
      QStringLiteral("The call %1 carries %2 bytes; a call may carry at most %3")
          .arg(call.member())
          .arg(bytes)
          .arg(kMaxCallBytes));
}

}  // namespace

// The class factory at /VuvUza; lives on the server's dispatch thread and hands
// creations to the server's own (main) thread.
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
    ObjectServer* server = server_;
    QMetaObject::invokeMethod(
        server, [server, call] { server->CreateInstance(call); }, Qt::QueuedConnection);
    return true;
  }

 private:
  ObjectServer* server_;
};

// One VuvUza object on the bus. The bus hands its calls to the server's
// dispatch thread, which this object lives on: it answers what needs no work
// (refusals, Release) at once and queues each call for the object's own worker
// thread, which makes, calls and destroys the object behind it, one call at a
// time. The dispatch thread never waits for a worker, so one busy object never
// stops the calls of another.
class ServedObject : public QDBusVirtualObject {
 public:
  // owner: the unique bus name of the terminal that created the object;
  // worker: a context object living on the object's worker thread.
  ServedObject(ObjectServer* server, int id, QDBusConnection bus, QString path, QString owner,
               QObject* worker)
      : server_(server),
        id_(id),
        bus_(std::move(bus)),
        path_(std::move(path)),
        owner_(std::move(owner)),
        worker_(worker) {}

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

  // Dispatch thread.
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
    if (released_) {
      Answer(bus, call, Released(call));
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
    // Refused as they arrive, before they are queued: a call carrying file
    // descriptors, which would hold them in the process while it waits; a
    // call far larger than any a terminal makes; calls beyond a short queue
    // behind a busy one.
    const CallLoad load = LoadOf(call);
    if (load.descriptors > 0) {
      Answer(bus, call,
             call.createErrorReply(
                 QDBusError::InvalidArgs,
                 QStringLiteral("The call %1 carries %2 file descriptors; no call takes one")
                     .arg(call.member())
                     .arg(load.descriptors)));
      return true;
    }
    if (load.bytes > kMaxCallBytes) {
      Answer(bus, call, TooLarge(call, load.bytes));
      return true;
    }
    if (waiting_.fetch_add(1) >= kMaxWaitingCalls) {
      --waiting_;
      Answer(bus, call,
             call.createErrorReply(
                 QDBusError::LimitsExceeded,
                 QStringLiteral("%1 calls wait for the object %2 already; it takes no more")
                     .arg(kMaxWaitingCalls)
                     .arg(path_)));
      return true;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, call] {
          Answer(bus_, call, object_ ? Invoke(call) : Released(call));
          --waiting_;
        },
        Qt::QueuedConnection);
    return true;
  }

 private:
  QDBusMessage Released(const QDBusMessage& call) const {
    return call.createErrorReply(QDBusError::UnknownObject,
                                 QStringLiteral("The object %1 has been released").arg(path_));
  }

  // Worker thread.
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
  QObject* const worker_;
  std::unique_ptr<IVuvUza> object_;  // worker thread only
  std::atomic<bool> released_{false};
  std::atomic<int> waiting_{0};  // calls queued or running on the worker
};

ObjectServer::ObjectServer(QDBusConnection bus, ObjectMaker makeObject, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      makeObject_(std::move(makeObject)),
      dispatch_(new QThread(this)),
      dispatchContext_(new QObject),
      factory_(std::make_unique<FactoryObject>(this)),
      watcher_(new QDBusServiceWatcher(this)) {
  PrepareDBusSignatures();
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this](const QString& owner) { DropOwner(owner); });
  dispatch_->setObjectName(QStringLiteral("VuvUzaDispatch"));
  dispatchContext_->moveToThread(dispatch_);
  factory_->moveToThread(dispatch_);
  dispatch_->start();
  // The bus library stops reading a connection while the calls it has
  // received and not yet freed pass a size, and resumes when one is freed; a
  // call freed on an object's worker thread cannot resume it (the socket is
  // the dispatch thread's), so the connection would stay deaf. The same holds
  // for the file descriptors received calls carry. The limits above bound
  // what objects hold instead, and calls with descriptors are refused at once.
  if (auto* raw = static_cast<DBusConnection*>(bus_.internalPointer())) {
    dbus_connection_set_max_received_size(raw, std::numeric_limits<long>::max());
    dbus_connection_set_max_received_unix_fds(raw, std::numeric_limits<long>::max());
  }
}

ObjectServer::~ObjectServer() {
  // Threads still busy in a call are waited for: their objects point back here.
  Withdraw(-1);
  dispatch_->quit();
  dispatch_->wait();
  // Nothing runs on the dispatch thread any more.
  factory_.reset();
  delete dispatchContext_;
}

QString ObjectServer::Offer(const QString& busName) {
  if (!bus_.isConnected()) return QStringLiteral("No bus to offer the class factory on");
  if (!bus_.registerVirtualObject(QLatin1String(kFactoryPath), factory_.get(),
                                  QDBusConnection::SingleNode))
    return QStringLiteral("The class factory cannot be exported at %1").arg(kFactoryPath);
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus_.interface()->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) {
    bus_.unregisterObject(QLatin1String(kFactoryPath));
    return QStringLiteral("The bus refused the name %1: %2").arg(busName, reply.error().message());
  }
  if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    bus_.unregisterObject(QLatin1String(kFactoryPath));
    const QString holder = bus_.interface()->serviceOwner(busName).value();
    return QStringLiteral("The bus name %1 is held by another peer (%2)").arg(busName, holder);
  }
  busName_ = busName;
  return QString();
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
  const QString owner = call.service();
  int held = 0;
  for (const Entry& entry : std::as_const(objects_)) held += entry.owner == owner;
  if (held >= kMaxObjectsPerTerminal) {
    Answer(bus_, call,
           call.createErrorReply(
               QDBusError::LimitsExceeded,
               QStringLiteral("This terminal holds %1 objects already; one terminal may hold at "
                              "most %2")
                   .arg(held)
                   .arg(kMaxObjectsPerTerminal)));
    return;
  }
  const int id = ++lastId_;
  const QString path = QStringLiteral("%1/%2").arg(QLatin1String(kFactoryPath)).arg(id);

  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("VuvUza%1").arg(id));
  auto* worker = new QObject;
  worker->moveToThread(thread);
  auto* object = new ServedObject(this, id, bus_, path, owner, worker);
  object->moveToThread(dispatch_);
  connect(thread, &QThread::finished, this, [this, id] { ObjectThreadFinished(id); });
  objects_.insert(id, Entry{owner, path, thread, worker, object});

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
      worker, [object, call, make] { object->Create(call, make); }, Qt::QueuedConnection);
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
      it->worker, [object] { object->Shutdown(); }, Qt::QueuedConnection);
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
  // The dispatch thread may be in a call of the object, about to queue it for
  // the worker: both are freed there. Calls still queued for the ended worker
  // go with its context, unanswered.
  ServedObject* object = it->object;
  QObject* worker = it->worker;
  QMetaObject::invokeMethod(
      dispatchContext_,
      [object, worker] {
        delete worker;
        delete object;
      },
      Qt::BlockingQueuedConnection);
  delete it->thread;
  const bool wasAlive = it->created;
  objects_.erase(it);
  // A creation that failed never made an object alive.
  if (wasAlive && objects_.isEmpty()) emit lastObjectReleased();
}

}  // namespace cb::server
