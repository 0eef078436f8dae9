// The real cardbridge program copied into a temporary folder, in test mode on a
// private bus, with the head-office simulator on loopback: card reads from
// terminals of different makes, many terminals at once, and "关闭" from the
// tray menu while terminals hold objects.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/TestLocales.h"
#include "installed_program.h"
#include "qt_print.h"
#include "terminal.h"
#include "tools/headoffice/HeadOfficeSimulator.h"
#include "tools/vuvuza/DataPacketTable.h"

namespace {

using cb::testing::Empty;
using cb::testing::Inner;
using cb::testing::Install;
using cb::testing::InstallOptions;
using cb::testing::Stop;
using cb::testing::Terminal;
using cb::testing::WaitForText;
using cb::testing::WaitUntil;

constexpr int kCardSlots = 30;
// AS_GetRecords options: the field descriptions too, and the packet as XML text.
constexpr int kMetaDataAndXml = 1 | 4;

// The namespace the head office serves under: not the one that cardbridge
// registers, so that every call must take it from the service description.
const std::string kHeadOfficeNamespace = "http://hq.chain-stores.test/CardServices/";

headoffice::Simulator::Options HeadOfficeOptions() {
  headoffice::Simulator::Options options;
  options.name_space = kHeadOfficeNamespace;
  return options;
}

// The head-office simulator on loopback and the program installed beside a
// branch database, its settings naming the simulator.
class Branch {
 public:
  explicit Branch(QString program = QString()) : headOffice_(HeadOfficeOptions()) {
    headOffice_.Start();
    InstallOptions options;
    options.program = std::move(program);
    options.headOfficePort = headOffice_.Port();
    install_ = std::make_unique<Install>(options);
  }
  ~Branch() {
    if (process_) Stop(*process_);
  }

  // Starts the program in test mode and waits until it serves.
  bool StartProgram() {
    process_ = install_->Start({"/t"});
    QString seen;
    const bool running = WaitForText(*process_, seen, "running") &&
                         WaitUntil([this] { return install_->ServiceRunning(); });
    if (!running) ADD_FAILURE() << seen;
    return running;
  }

  headoffice::Simulator& HeadOffice() { return headOffice_; }
  Install& Installed() { return *install_; }
  QProcess& Process() { return *process_; }
  QString Address() const { return install_->BusAddress(); }

 private:
  headoffice::Simulator headOffice_;
  std::unique_ptr<Install> install_;
  std::unique_ptr<QProcess> process_;
};

// The record of a data packet as field name -> value ("(null)" for NULL).
std::map<std::string, std::string> OnlyRecord(const std::string& packet) {
  const vuvuza::PacketTable table = vuvuza::ParseDataPacket(packet);
  std::map<std::string, std::string> record;
  if (table.rows.size() != 1) return record;
  for (size_t i = 0; i < table.columns.size(); ++i)
    record[table.columns[i]] = table.rows[0][i].value_or("(null)");
  return record;
}

// A card read as a terminal does it: GetCardInfo, then the slot's record
// through AS_GetRecords. Failures are described in the answer's error.
struct CardRead {
  int slot = -1;
  int rest = 0;
  QString msg;
  int recsOut = -1;
  std::map<std::string, std::string> record;
  QString error;
};

CardRead ReadCard(const Terminal& terminal, const QString& path, const QString& card) {
  CardRead read;
  const QDBusMessage info =
      terminal.Call(path, "VaskServer.IVuvUza", "GetCardInfo", {card, Empty(), QString(), Empty()});
  if (info.type() != QDBusMessage::ReplyMessage || info.signature() != "vsv") {
    read.error = "GetCardInfo: " + info.errorName() + " " + info.errorMessage();
    return read;
  }
  const QVariant slot = Inner(info.arguments()[0]);
  const QVariant rest = Inner(info.arguments()[2]);
  if (slot.metaType() != QMetaType::fromType<int>() ||
      rest.metaType() != QMetaType::fromType<int>()) {
    read.error = QStringLiteral("GetCardInfo: ADtId %1, vRest %2")
                     .arg(QLatin1String(slot.typeName()), QLatin1String(rest.typeName()));
    return read;
  }
  read.slot = slot.toInt();
  read.rest = rest.toInt();
  read.msg = info.arguments()[1].toString();
  if (read.rest != 11) return read;

  const QDBusMessage records = terminal.Call(path, "VaskServer.IAppServer", "AS_GetRecords",
                                             {QStringLiteral("dsGetCardInfo%1").arg(read.slot), -1,
                                              kMetaDataAndXml, QString(), Empty(), Empty()});
  if (records.type() != QDBusMessage::ReplyMessage || records.signature() != "ivvv") {
    read.error = "AS_GetRecords: " + records.errorName() + " " + records.errorMessage();
    return read;
  }
  read.recsOut = records.arguments()[0].toInt();
  try {
    read.record = OnlyRecord(Inner(records.arguments()[3]).toString().toStdString());
  } catch (const std::exception& e) {
    read.error = QStringLiteral("packet: %1").arg(QString::fromUtf8(e.what()));
  }
  return read;
}

TEST(EndToEnd, ATerminalReadsACardAndFetchesItsRecord) {
  Branch branch;
  ASSERT_TRUE(branch.StartProgram());
  Terminal terminal(branch.Address(), "terminal");
  const QString path = terminal.Create();
  ASSERT_FALSE(path.isEmpty());

  CardRead read = ReadCard(terminal, path, "8800000000001234");
  ASSERT_TRUE(read.error.isEmpty()) << read.error;
  EXPECT_EQ(read.rest, 11);
  EXPECT_EQ(read.msg, "");
  EXPECT_GE(read.slot, 0);
  EXPECT_LT(read.slot, kCardSlots);
  EXPECT_EQ(read.recsOut, 1);
  EXPECT_EQ(read.record["vd_card_id"], "8800000000001234");
  EXPECT_EQ(read.record["vd_card_flowno"], "F0001234");
  EXPECT_EQ(read.record["vd_password"], "123456");
  EXPECT_EQ(read.record["vd_balance"], "1280.5");
  EXPECT_EQ(read.record["vd_status"], "1");

  // The read went to the head office in its own namespace, and was logged.
  bool asked = false;
  for (const headoffice::ReceivedRequest& r : branch.HeadOffice().Requests()) {
    if (r.body.find("8800000000001234") == std::string::npos) continue;
    asked = true;
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + kHeadOfficeNamespace + "GetCardInfo\"");
    EXPECT_NE(r.body.find("<GetCardInfo xmlns=\"" + kHeadOfficeNamespace + "\">"),
              std::string::npos)
        << r.body;
  }
  EXPECT_TRUE(asked);
  const QString log = branch.Installed().Log();
  EXPECT_TRUE(log.contains("GetCardInfo 描述:卡号：8800000000001234")) << log;
  EXPECT_TRUE(log.contains("GetCardInfo 描述:返回状态：11")) << log;

  // A card the head office does not know: no record, the terminal is told.
  const CardRead missing = ReadCard(terminal, path, "9999");
  ASSERT_TRUE(missing.error.isEmpty()) << missing.error;
  EXPECT_EQ(missing.rest, -11);
  EXPECT_EQ(missing.msg, "没有找到该卡！");

  EXPECT_EQ(terminal.Call(path, "VaskServer.Object", "Release").type(), QDBusMessage::ReplyMessage);
}

// A branch whose regional settings write numbers with a decimal comma: the
// log shows the deducted points that way, while the statement, the records
// and every other number text the program makes keep the point.
TEST(EndToEnd, PointsInTheLogFollowTheRegionalNumberSettings) {
  cb::fakes::TestLocales locales;
  ASSERT_TRUE(locales.Make("de_DE"));
  Branch branch;
  branch.Installed().SetEnv("LOCPATH", QString::fromStdString(locales.Path()));
  branch.Installed().SetEnv("LANG", "C.UTF-8");
  branch.Installed().SetEnv("LC_NUMERIC", "de_DE.UTF-8");
  ASSERT_TRUE(branch.StartProgram());
  Terminal terminal(branch.Address(), "terminal");
  const QString path = terminal.Create();
  ASSERT_FALSE(path.isEmpty());

  const QDBusMessage deduct =
      terminal.Call(path, "VaskServer.IVuvUza", "WriteVipAcc",
                    {"6600000000000001", "01", "7", 2.5, Empty(), QString(), Empty()});
  ASSERT_EQ(deduct.type(), QDBusMessage::ReplyMessage) << deduct.errorMessage();
  EXPECT_EQ(Inner(deduct.arguments().value(2)).toInt(), 1);
  const std::vector<std::string> statements = branch.HeadOffice().Statements();
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back(), "Exec WriteVipAcc '6600000000000001','01','7',2.5");
  const QString log = branch.Installed().Log();
  EXPECT_TRUE(log.contains("WriteVipAcc 描述:------卡号6600000000000001 机构01 冲减积分2,5------"))
      << log;

  const CardRead read = ReadCard(terminal, path, "8800000000001234");
  ASSERT_TRUE(read.error.isEmpty()) << read.error;
  EXPECT_EQ(read.record.at("vd_balance"), "1280.5");
}

// GLib's D-Bus client (the one behind gdbus), one connection for its whole life.
class GioTerminal {
 public:
  explicit GioTerminal(const QString& address) {
    process_.start("/usr/bin/python3", {QStringLiteral(CB_GIO_TERMINAL), address});
    process_.waitForStarted(10000);
  }
  ~GioTerminal() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) process_.kill();
  }
  // One call line in, one answer line out.
  QString Call(const QString& line) {
    process_.write((line + "\n").toUtf8());
    const bool answered = WaitUntil([this] {
      process_.waitForReadyRead(10);
      return process_.canReadLine() || process_.state() != QProcess::Running;
    });
    if (!answered || !process_.canReadLine())
      return "no answer: " + QString::fromUtf8(process_.readAllStandardError());
    return QString::fromUtf8(process_.readLine()).trimmed();
  }

 private:
  QProcess process_;
};

TEST(EndToEnd, AClientOfGlibCreatesReadsAndFetchesOnOneConnection) {
  Branch branch;
  ASSERT_TRUE(branch.StartProgram());
  GioTerminal gio(branch.Address());

  const QString created = gio.Call("/VuvUza VaskServer.ClassFactory.CreateInstance");
  const QRegularExpressionMatch path =
      QRegularExpression("^\\(objectpath '(/VuvUza/\\d+)',\\)$").match(created);
  ASSERT_TRUE(path.hasMatch()) << created;

  const QString info = gio.Call(path.captured(1) +
                                " VaskServer.IVuvUza.GetCardInfo '8800000000005678' "
                                "'<@av []>' '' '<@av []>'");
  const QRegularExpressionMatch slot = QRegularExpression("^\\(<(\\d+)>, '', <11>\\)$").match(info);
  ASSERT_TRUE(slot.hasMatch()) << info;
  EXPECT_LT(slot.captured(1).toInt(), kCardSlots);

  const QString records = gio.Call(
      path.captured(1) + " VaskServer.IAppServer.AS_GetRecords 'dsGetCardInfo" + slot.captured(1) +
      "' -1 " + QString::number(kMetaDataAndXml) + " '' '<@av []>' '<@av []>'");
  // (RecsOut, <Params>, <OwnerData>, <'packet'>); the packet's attribute
  // values are in double quotes, so GLib prints it in single quotes unescaped.
  const QRegularExpressionMatch packet = QRegularExpression(
                                             "^\\(1, <@av \\[\\]>, <@av \\[\\]>, <'((?:<\\?xml "
                                             "[^>]*\\?>)?<DATAPACKET.*</DATAPACKET>)'>\\)$")
                                             .match(records);
  ASSERT_TRUE(packet.hasMatch()) << records;
  std::map<std::string, std::string> record = OnlyRecord(packet.captured(1).toStdString());
  EXPECT_EQ(record["vd_card_id"], "8800000000005678");
  EXPECT_EQ(record["vd_card_flowno"], "F0005678");
  EXPECT_EQ(record["vd_password"], "000000");
  EXPECT_EQ(record["vd_balance"], "0");

  EXPECT_EQ(gio.Call(path.captured(1) + " VaskServer.Object.Release"), "()");
  EXPECT_TRUE(
      gio.Call(path.captured(1) + " VaskServer.IVuvUza.TestVuvUzaCn '<@av []>' '' '<@av []>'")
          .startsWith("error: org.freedesktop.DBus.Error.UnknownObject:"));
}

// gdbus makes one call per connection: what it creates goes when it leaves.
TEST(EndToEnd, AnObjectCreatedByGdbusGoesWhenGdbusLeaves) {
  Branch branch;
  ASSERT_TRUE(branch.StartProgram());
  const auto gdbus = [&](const QStringList& call) {
    QProcess p;
    p.start(
        "gdbus",
        QStringList{"call", "--address", branch.Address(), "--dest", "VaskServer.VuvUza"} + call);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
  };
  const QString created =
      gdbus({"--object-path", "/VuvUza", "--method", "VaskServer.ClassFactory.CreateInstance"});
  const QRegularExpressionMatch path =
      QRegularExpression("^\\(objectpath '(/VuvUza/\\d+)',\\)$").match(created);
  ASSERT_TRUE(path.hasMatch()) << created;
  QString answer;
  EXPECT_TRUE(WaitUntil([&] {
    answer = gdbus({"--object-path", path.captured(1), "--method",
                    "VaskServer.IVuvUza.TestVuvUzaCn", "<@av []>", "", "<@av []>"});
    return answer.contains("UnknownObject") || answer.contains("UnknownMethod");
  })) << answer;
}

TEST(EndToEnd, ThirtyTerminalsReadAtOnce) {
  Branch branch;
  // One card per terminal, its balance the terminal's number.
  std::string cards = "INSERT INTO pos_czk VALUES ";
  for (int i = 0; i < kCardSlots; ++i)
    cards +=
        (i ? ", " : "") + ("('77000000000000" + std::to_string(10 + i) + "', 'F" +
                           std::to_string(i) + "', '1', " + std::to_string(i) + ", '1', NULL, 0)");
  ASSERT_EQ(branch.HeadOffice().Store().Exec(cards), kCardSlots);
  ASSERT_TRUE(branch.StartProgram());

  std::mutex mutex;
  std::vector<std::string> failures;
  std::multiset<int> taken;
  std::vector<std::thread> terminals;
  for (int i = 0; i < kCardSlots; ++i) {
    terminals.emplace_back([&, i] {
      const std::string card = "77000000000000" + std::to_string(10 + i);
      Terminal terminal(branch.Address(), QStringLiteral("terminal%1").arg(i));
      QString why;
      const QString path = terminal.Create(&why);
      CardRead read;
      if (path.isEmpty())
        read.error = "no object: " + why;
      else
        read = ReadCard(terminal, path, QString::fromStdString(card));
      std::string problem;
      if (!read.error.isEmpty())
        problem = read.error.toStdString();
      else if (read.rest != 11 || read.slot < 0 || read.slot >= kCardSlots || read.recsOut != 1)
        problem = "vRest " + std::to_string(read.rest) + " " + read.msg.toStdString() + ", slot " +
                  std::to_string(read.slot) + ", records " + std::to_string(read.recsOut);
      else if (read.record.at("vd_card_id") != card ||
               read.record.at("vd_balance") != std::to_string(i))
        problem = "record of " + read.record.at("vd_card_id");
      std::lock_guard lock(mutex);
      taken.insert(read.slot);
      if (!problem.empty()) failures.push_back(card + ": " + problem);
    });
  }
  for (std::thread& t : terminals) t.join();
  if (!failures.empty()) {
    QProcess& program = branch.Process();
    const bool ended = program.waitForFinished(500);
    ADD_FAILURE() << ::testing::PrintToString(failures) << "\nthe program "
                  << (ended ? "ended with " + std::to_string(program.exitCode()) +
                                  (program.exitStatus() == QProcess::CrashExit ? " (crash)" : "")
                            : std::string("runs"))
                  << "; its standard error:\n"
                  << program.readAllStandardError().toStdString();
  }
  // Thirty reads in a fresh process take each slot of the ring once.
  EXPECT_EQ(std::set<int>(taken.begin(), taken.end()).size(), static_cast<size_t>(kCardSlots));
}

TEST(EndToEnd, CloseEndsTheProgramWhileTerminalsHoldObjects) {
  Branch branch(QStringLiteral(CB_CONSOLE_HOST));
  branch.Installed().SetEnv("QT_QPA_PLATFORM", "offscreen");
  // One terminal is in a call the head office never answers.
  branch.HeadOffice().SetSlowDelay(std::chrono::minutes(5));
  branch.HeadOffice().SetCardMisbehaviour("8800000000005678", headoffice::Misbehaviour::Slow);
  ASSERT_TRUE(branch.StartProgram());

  Terminal idle(branch.Address(), "idle");
  Terminal busy(branch.Address(), "busy");
  const QString idlePath = idle.Create();
  const QString busyPath = busy.Create();
  ASSERT_FALSE(idlePath.isEmpty());
  ASSERT_FALSE(busyPath.isEmpty());
  ASSERT_EQ(ReadCard(idle, idlePath, "8800000000001234").rest, 11);
  QDBusMessage call = QDBusMessage::createMethodCall("VaskServer.VuvUza", busyPath,
                                                     "VaskServer.IVuvUza", "GetCardInfo");
  call.setArguments({"8800000000005678", Empty(), QString(), Empty()});
  call.setAutoStartService(false);
  QDBusPendingCall hanging = busy.Bus().asyncCall(call, 60000);
  ASSERT_TRUE(WaitUntil([&] {
    for (const headoffice::ReceivedRequest& r : branch.HeadOffice().Requests())
      if (r.body.find("8800000000005678") != std::string::npos) return true;
    return false;
  }));

  branch.Process().write("关闭\n");
  ASSERT_TRUE(branch.Process().waitForFinished(20000));
  EXPECT_EQ(branch.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(branch.Process().exitCode(), 0);
  EXPECT_FALSE(branch.Installed().ServiceRunning());

  hanging.waitForFinished();
  EXPECT_TRUE(hanging.isError());
  // Calls on objects are sent without starting the program again through its
  // activation file (which every start rewrites): a new instance would not
  // know the object either.
  QDBusMessage again = QDBusMessage::createMethodCall("VaskServer.VuvUza", idlePath,
                                                      "VaskServer.IVuvUza", "GetCardInfo");
  again.setArguments({"8800000000001234", Empty(), QString(), Empty()});
  again.setAutoStartService(false);
  const QDBusMessage next = idle.Bus().call(again, QDBus::Block, 20000);
  EXPECT_EQ(next.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(next.errorName(), "org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
