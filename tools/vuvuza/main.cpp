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
#include <map>

#include "cardbridge/common/Error.h"
#include "tools/vuvuza/DataPacketTable.h"

namespace {

constexpr char kService[] = "VaskServer.VuvUza";
constexpr int kTimeoutMs = 120000;
// AS_GetRecords options: the field descriptions too, and the packet as XML text.
constexpr int kMetaDataOption = 1;
constexpr int kXmlOption = 4;

// The text arguments of each method before ADtId, vMsg and vRest; 'd' and 'i'
// mark the one float and the one integer parameter.
struct MethodShape {
  std::vector<const char*> params;
  const char* types;
  const char* provider;  // the read methods' provider prefix; nullptr otherwise
};

const std::map<std::string, MethodShape>& Shapes() {
  static const std::map<std::string, MethodShape> shapes = {
      {"GetCardInfo", {{"ACardNo"}, "s", "dsGetCardInfo"}},
      {"WriteCardSale", {{"ASQL", "ABranch", "ASheetNo"}, "sss", nullptr}},
      {"TestVuvUzaCn", {{}, "", nullptr}},
      {"GetNewCardInfo", {{"ACardNo", "APassWord"}, "ss", "dsGetCardInfo"}},
      {"ChangePassWord", {{"ACardNo", "APassWord", "ANewPassWord", "AUseCardId"}, "ssss", nullptr}},
      {"GetVipInfo", {{"ACardNo"}, "s", "dsGetVipInfo"}},
      {"WriteVipAcc", {{"ACardNo", "ABranch", "OperId", "AAccValue"}, "sssd", nullptr}},
      {"ChangeCardStatus", {{"sRemoteSql", "sCardNo", "iMode", "sOperNo"}, "ssis", nullptr}},
  };
  return shapes;
}

// What a method's result code means, for the reader of the output.
std::string Meaning(const std::string& method, const std::string& rest, const QString& msg) {
  const bool read = method == "GetCardInfo" || method == "GetNewCardInfo" || method == "GetVipInfo";
  if (rest == "-13") return "not bound to the head office: check Host/WebName/WebPort and the log";
  if (rest == "-11") return "error: " + msg.toStdString();
  if (read && rest == "11") return "read done: the record follows";
  if (read && rest == "10") return "the answer held no table or more than one";
  if (method == "TestVuvUzaCn") {
    if (rest == "11") return "the head office answers";
    if (rest == "-12") return msg.isEmpty() ? "line test failed: the head office answered false"
                                            : "line test failed: " + msg.toStdString();
  }
  if (method == "ChangeCardStatus")
    return rest == "true" ? "status changed" : "status not changed";
  if (method == "WriteCardSale" || method == "ChangePassWord" || method == "WriteVipAcc") {
    if (rest == "1") return "written";
    if (rest == "0") return "not written";
    return "the head office's code: see its operator log";
  }
  return "unexpected";
}

int Usage() {
  std::fprintf(stderr, "usage: vuvuza [--system] [--dtid N] [--msg TEXT] METHOD [ARGUMENT...]\n");
  for (const auto& [name, shape] : Shapes()) {
    std::fprintf(stderr, "  %s", name.c_str());
    for (const char* p : shape.params) std::fprintf(stderr, " %s", p);
    std::fprintf(stderr, "\n");
  }
  return 2;
}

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
      return Usage();
    }
  }
  if (args.isEmpty()) return Usage();
  const QString method = args.takeFirst();
  const auto shape = Shapes().find(method.toStdString());
  if (shape == Shapes().end() || args.size() != static_cast<qsizetype>(shape->second.params.size()))
    return Usage();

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
              rest.c_str(), Meaning(method.toStdString(), rest, text).c_str());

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
