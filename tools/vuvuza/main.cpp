// vuvuza: a terminal's side of the card gateway. Creates a VuvUza object over
// D-Bus, calls one IVuvUza method, prints ADtId, vMsg and vRest, and after a
// successful read prints the slot's record, fetched through AS_GetRecords.
//
//   vuvuza [--system] [--dtid N] [--msg TEXT] METHOD [ARGUMENT...]
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <cstdio>

#include "cardbridge/common/Error.h"
#include "tools/vuvuza/DataPacketTable.h"
#include "tools/vuvuza/Methods.h"

namespace {

constexpr char kService[] = "VaskServer.VuvUza";
constexpr int kTimeoutMs = 120000;
// AS_GetRecords options: the field descriptions too, and the packet as XML text.
constexpr int kMetaDataOption = 1;
constexpr int kXmlOption = 4;

QVariant Wrapped(const QVariant& inner) {
  return QVariant::fromValue(QDBusVariant(inner));
}
QVariant EmptyVariant() {
  return Wrapped(QVariant(QVariantList{}));
}

// The text of a received VARIANT: "(empty)" for an empty array, items in
// brackets for an array, the value otherwise.
std::string VariantText(const QVariant& out) {
  const QVariant inner = qvariant_cast<QDBusVariant>(out).variant();
  if (inner.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(inner);
    std::string text;
    arg.beginArray();
    while (!arg.atEnd()) {
      QDBusVariant item;
      arg >> item;
      text += (text.empty() ? "" : ", ") + VariantText(QVariant::fromValue(item));
    }
    arg.endArray();
    return text.empty() ? "(empty)" : "[" + text + "]";
  }
  if (inner.metaType().id() == QMetaType::Bool) return inner.toBool() ? "true" : "false";
  return inner.toString().toStdString();
}

QDBusMessage Call(const QDBusConnection& bus, const QString& path, const char* interface,
                  const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
  call.setArguments(args);
  // Only a creation may start the server: a call on an object of a server
  // that has ended must fail, not start a new server that has no such object.
  call.setAutoStartService(path == QLatin1String("/VuvUza"));
  return bus.call(call, QDBus::Block, kTimeoutMs);
}

bool Failed(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  std::fprintf(stderr, "error: %s: %s\n", reply.errorName().toUtf8().constData(),
               reply.errorMessage().toUtf8().constData());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  bool system = false;
  QVariant dtId = EmptyVariant();
  QString msg;
  while (!args.isEmpty() && args.first().startsWith("--")) {
    const QString option = args.takeFirst();
    if (option == "--system") {
      system = true;
    } else if (option == "--dtid" && !args.isEmpty()) {
      bool ok = false;
      const int n = args.first().toInt(&ok);
      dtId = ok ? Wrapped(n) : Wrapped(args.first());
      args.removeFirst();
    } else if (option == "--msg" && !args.isEmpty()) {
      msg = args.takeFirst();
    } else {
      return vuvuza::Usage("[--system] [--dtid N] [--msg TEXT]");
    }
  }
  if (args.isEmpty()) return vuvuza::Usage("[--system] [--dtid N] [--msg TEXT]");
  const QString method = args.takeFirst();
  const auto shape = vuvuza::Shapes().find(method.toStdString());
  if (shape == vuvuza::Shapes().end() ||
      args.size() != static_cast<qsizetype>(shape->second.params.size()))
    return vuvuza::Usage("[--system] [--dtid N] [--msg TEXT]");

  QVariantList in;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const char type = shape->second.types[i];
    bool ok = true;
    if (type == 'd')
      in << args[i].toDouble(&ok);
    else if (type == 'i')
      in << args[i].toInt(&ok);
    else
      in << args[i];
    if (!ok) {
      std::fprintf(stderr, "%s: not a number: %s\n", shape->second.params[i],
                   args[i].toUtf8().constData());
      return 2;
    }
  }
  in << dtId << msg << EmptyVariant();

  const QDBusConnection bus = system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
  const QDBusMessage created =
      Call(bus, "/VuvUza", "VaskServer.ClassFactory", "CreateInstance", {});
  if (Failed(created)) return 1;
  const QString path = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();

  const QDBusMessage reply = Call(bus, path, "VaskServer.IVuvUza", method, in);
  if (Failed(reply)) return 1;
  const QVariantList out = reply.arguments();
  const std::string slot = VariantText(out.value(0));
  const std::string rest = VariantText(out.value(2));
  const QString text = out.value(1).toString();
  std::printf("ADtId: %s\nvMsg: %s\nvRest: %s (%s)\n", slot.c_str(), text.toUtf8().constData(),
              rest.c_str(),
              vuvuza::Meaning(method.toStdString(), rest, text.toStdString()).c_str());

  int code = 0;
  if (shape->second.provider && rest == "11") {
    const QString provider =
        QString::fromLatin1(shape->second.provider) + QString::fromStdString(slot);
    // Count -1: all records; Options 4: the packet as XML text.
    const QDBusMessage records = Call(
        bus, path, "VaskServer.IAppServer", "AS_GetRecords",
        {provider, -1, kMetaDataOption | kXmlOption, QString(), EmptyVariant(), EmptyVariant()});
    if (Failed(records)) {
      code = 1;
    } else {
      const QVariant packet = qvariant_cast<QDBusVariant>(records.arguments().value(3)).variant();
      try {
        std::printf(
            "\n%s",
            vuvuza::FormatTable(vuvuza::ParseDataPacket(packet.toString().toStdString())).c_str());
      } catch (const cb::Exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        code = 1;
      }
    }
  }
  Call(bus, path, "VaskServer.Object", "Release", {});
  return code;
}
