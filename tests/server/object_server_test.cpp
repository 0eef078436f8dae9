// The object server on a private bus, with a stand-in for the VuvUza object:
// creation, marshalling, error mapping, Release, a terminal leaving the bus,
// many terminals at once, and a call from gdbus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "cardbridge/common/Utf.h"
#include "cardbridge/server/ObjectServer.h"
#include "private_bus.h"
#include "qt_print.h"
#include "terminal.h"

namespace cb::server {
namespace {

using testing::Empty;
using testing::Inner;
using testing::PrivateBus;
using testing::Terminal;
using testing::V;
using testing::WaitUntil;

// What the stand-ins saw, shared by all of them.
struct Seen {
  // Each object's constructor raises created and its destructor raises destroyed. Objects go away
  // on server threads, so tests poll destroyed with WaitUntil rather than reading it once.
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  // inFlight counts GetCardInfo calls now inside a Busy, across all objects. maxInFlight keeps the
  // highest count seen, so a value above 1 proves two objects ran calls at the same time.
  std::atomic<int> inFlight{0};
  std::atomic<int> maxInFlight{0};
  // overlapped is set when a call enters an object that is already in a call.
  // destroyedOnOtherThread is set when an object is destroyed on a thread other than the one that
  // built it.
  std::atomic<bool> overlapped{false};
  std::atomic<bool> destroyedOnOtherThread{false};
  // A call with the card "wait" holds its object until this is set, as a
  // head office that does not answer would.
  std::atomic<bool> endWait{false};
  // mutex guards threads and calls, the two members that are not atomic. threads collects the id
  // of each constructing thread, so its size is the number of distinct threads objects were built
  // on.
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // One text per recorded call, in arrival order. Tests read back() after a blocking call, so the
  // last entry is that call's.
  std::vector<std::string> calls;

  // Takes the text by value and moves it in, so a caller's temporary string is not copied under
  // the lock.
  void Record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// The one-row packet that AS_GetRecords returns. The terminal client test expects its row value
// 8800 printed under vd_card_id.
constexpr char kPacket[] =
    "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"vd_card_id\" "
    "fieldtype=\"string\" WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW "
    "vd_card_id=\"8800\"/></ROWDATA></DATAPACKET>";

class FakeVuvUza : public IVuvUza {
 public:
  // Records the constructing thread, to compare against the destroying thread later and to count
  // the distinct threads the server used.
  explicit FakeVuvUza(Seen& seen) : seen_(seen), thread_(std::this_thread::get_id()) {
    ++seen_.created;
    std::lock_guard lock(seen_.mutex);
    seen_.threads.insert(thread_);
  }
  // Runs on whichever thread the server drops the object from. A mismatch with the constructing
  // thread is only flagged, so the tests decide.
  ~FakeVuvUza() override {
    if (std::this_thread::get_id() != thread_) seen_.destroyedOnOtherThread = true;
    ++seen_.destroyed;
  }

  // Some card numbers choose a behaviour. "boom" throws a ComError, which the server answers as
  // VaskServer.Error.Unexpected with the message. "slow" sleeps 150 ms, so queued calls would
  // overlap in time if the server let them. "wait" spins until endWait. vMsg is never written, and
  // the first test checks it comes back exactly as sent.
  void GetCardInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                   Variant& vRest) override {
    Busy busy(*this);
    const std::string card = Utf16ToUtf8(ACardNo);
    // The text holds the type names of the in-out variants as they arrived. For example, Empty()
    // arrives as "Empty" and V(5) as "Integer".
    seen_.Record("GetCardInfo " + card + " " + ADtId.TypeName() + " " + Utf16ToUtf8(vMsg) + " " +
                 vRest.TypeName());
    if (card == "boom") throw ComError(E_UNEXPECTED_HR, "卡号无效");
    if (card == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(150));
    while (card == "wait" && !seen_.endWait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Fixed outputs that the marshalling test expects: ADtId 7 and vRest 11.
    ADtId = Variant(int32_t{7});
    vRest = Variant(int32_t{11});
  }
  // Throws an exception that is not a ComError. The failures test expects it mapped to
  // VaskServer.Error.Unexpected with what() as the message.
  void WriteCardSale(const WideString&, const WideString&, const WideString&, Variant&, WideString&,
                     Variant&) override {
    throw std::runtime_error("not a ComError");
  }
  // Records nothing and needs no state. Tests call it as a cheap probe that an object, or the
  // whole server, still answers.
  void TestVuvUzaCn(Variant& ADtId, WideString& vMsg, Variant& vRest) override {
    ADtId = Variant(int32_t{0});
    vMsg = u"线路正常";
    vRest = Variant(int32_t{-12});
  }
  // These bodies leave every out argument untouched. GetVipInfo returns at once, so the full-queue
  // test's queued calls drain quickly once the objects are freed.
  void GetNewCardInfo(const WideString&, const WideString&, Variant&, WideString&,
                      Variant&) override {}
  void ChangePassWord(const WideString&, const WideString&, const WideString&, const WideString&,
                      Variant&, WideString&, Variant&) override {}
  void GetVipInfo(const WideString&, Variant&, WideString&, Variant&) override {}
  // Records the three strings. vRest is twice AAccValue, so 2.25 sent comes back as 4.5.
  void WriteVipAcc(const WideString& ACardNo, const WideString& ABranch, const WideString& OperId,
                   double AAccValue, Variant& ADtId, WideString&, Variant& vRest) override {
    seen_.Record("WriteVipAcc " + Utf16ToUtf8(ACardNo) + " " + Utf16ToUtf8(ABranch) + " " +
                 Utf16ToUtf8(OperId));
    ADtId = Variant(int32_t{3});
    vRest = Variant(AAccValue * 2);
  }
  // ADtId is only read for its type name and is never assigned, so the string "12" sent in returns
  // unchanged. vRest is true only when iMode is 1.
  void ChangeCardStatus(const WideString&, const WideString&, int32_t iMode, const WideString&,
                        Variant& ADtId, WideString&, Variant& vRest) override {
    seen_.Record("ChangeCardStatus " + std::to_string(iMode) + " " + ADtId.TypeName());
    vRest = Variant(iMode == 1);
  }

  // Returns an empty Variant with ErrorCount 2. The test expects that empty result on the bus as
  // an empty array of variants.
  OleVariant AS_ApplyUpdates(const WideString&, const OleVariant&, int32_t, int32_t& ErrorCount,
                             OleVariant&) override {
    ErrorCount = 2;
    return Variant();
  }
  // Sets RecsOut to 1 and appends "added" to Params. If Params held an array, its items are kept,
  // so [1, "p"] becomes [1, "p", "added"]; any other value is replaced by ["added"]. OwnerData
  // becomes true, and the packet is the result.
  OleVariant AS_GetRecords(const WideString& ProviderName, int32_t Count, int32_t& RecsOut,
                           int32_t Options, const WideString&, OleVariant& Params,
                           OleVariant& OwnerData) override {
    seen_.Record("AS_GetRecords " + Utf16ToUtf8(ProviderName) + " " + std::to_string(Count) + " " +
                 std::to_string(Options) + " " + Params.TypeName());
    RecsOut = 1;
    std::vector<Variant> items;
    if (Params.Type() == VarType::Array) items = Params.AsArray();
    items.push_back(Variant("added"));
    Params = Variant::FromArray(items);
    OwnerData = Variant(true);
    return Variant(kPacket);
  }
  // Echoes the data back unchanged.
  OleVariant AS_DataRequest(const WideString&, const OleVariant& Data) override { return Data; }
  // A two-item string array, to check that array results travel inside a variant.
  OleVariant AS_GetProviderNames() override {
    return Variant::FromArray({Variant("dsGetCardInfo0"), Variant("dsGetVipInfo0")});
  }
  OleVariant AS_GetParams(const WideString&, OleVariant&) override { return Variant(); }
  OleVariant AS_RowRequest(const WideString&, const OleVariant&, int32_t, OleVariant&) override {
    return Variant();
  }
  void AS_Execute(const WideString&, const WideString&, OleVariant&, OleVariant&) override {}

 private:
  // Marks a call in progress, to see overlaps on one object and across objects.
  struct Busy {
    // exchange returns the previous flag, so true means another call on this same object was still
    // inside. The loop then raises maxInFlight to at least now. On failure, compare_exchange_weak
    // reloads max, and the loop ends once max is at least now or the store succeeds. For example,
    // with now 3 and max 2, it stores 3.
    explicit Busy(FakeVuvUza& o) : o_(o) {
      if (o_.inCall_.exchange(true)) o_.seen_.overlapped = true;
      const int now = ++o_.seen_.inFlight;
      int max = o_.seen_.maxInFlight;
      while (now > max && !o_.seen_.maxInFlight.compare_exchange_weak(max, now)) {
      }
    }
    // Lowers the count and frees the object before the call returns, so the next queued call on
    // the object does not see a false overlap.
    ~Busy() {
      --o_.seen_.inFlight;
      o_.inCall_ = false;
    }
    FakeVuvUza& o_;
  };

  // Refers to ServerOnBus::seen, which is declared before the server members and outlives every
  // object the factory makes.
  Seen& seen_;
  std::thread::id thread_;
  // Per object, unlike the shared counters: it tells overlap on one object apart from parallel
  // calls on different objects.
  std::atomic<bool> inCall_{false};
};

// The object server on a thread of its own with its own event loop, so the
// test thread can make blocking calls like a terminal.
class ServerOnBus {
 public:
  // Starts the thread, moves context_ onto it, then runs the setup there with
  // BlockingQueuedConnection. The constructor therefore returns only after the server exists and
  // Offer has answered. The connection named "server" is also made on the server thread, where its
  // events are then handled.
  ServerOnBus() {
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          // bus_ is a member built before this body runs, so the private bus is already up to
          // connect to.
          QDBusConnection conn = QDBusConnection::connectToBus(bus_.Address(), "server");
          // The factory gives each new object the same Seen, so counts from every terminal and
          // thread add up in one place.
          server_ = new ObjectServer(conn, [this] { return std::make_unique<FakeVuvUza>(seen); });
          // Counts lastObjectReleased signals. Tests expect 0 while any object remains, and at
          // least 1 once all are gone.
          QObject::connect(server_, &ObjectServer::lastObjectReleased, [this] { ++lastReleased; });
          // Offer reports failure as a non-empty reason text, so an empty answer means the name
          // was taken.
          offered_ = server_->Offer(QStringLiteral("VaskServer.VuvUza")).isEmpty();
        },
        Qt::BlockingQueuedConnection);
  }
  // Deletes the server and drops its connection on the server thread, blocking until done. Only
  // then is the thread stopped. Quitting first would leave the blocking call with no event loop to
  // run it, and the destructor would hang.
  ~ServerOnBus() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          delete server_;
          QDBusConnection::disconnectFromBus("server");
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  bool Offered() const { return offered_; }
  // Reads the count on the server thread. The blocking call ensures n is written before it is
  // returned.
  int ObjectCount() {
    int n = 0;
    QMetaObject::invokeMethod(
        &context_, [&] { n = server_->ObjectCount(); }, Qt::BlockingQueuedConnection);
    return n;
  }
  const QString& Address() const { return bus_.Address(); }

  Seen seen;
  std::atomic<int> lastReleased{0};

 private:
  // Declared before thread_ and context_, so the bus is started first and stopped only after the
  // thread has ended.
  PrivateBus bus_;
  QThread thread_;
  QObject context_;
  ObjectServer* server_ = nullptr;
  bool offered_ = false;
};

// The items of an out argument holding an array, as "type:value" texts.
QStringList InnerArray(const QVariant& out) {
  // Reads the array as a QDBusArgument of variants and renders each item as type name and text. An
  // int 1 becomes "int:1" and a string "p" becomes "QString:p".
  QStringList items;
  const QDBusArgument arg = qvariant_cast<QDBusArgument>(Inner(out));
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant item;
    arg >> item;
    items << QStringLiteral("%1:%2").arg(QLatin1String(item.variant().typeName()),
                                         item.variant().toString());
  }
  arg.endArray();
  return items;
}

// Each creation yields a fresh path under /VuvUza/. The three interfaces are then called with in,
// in-out and out-only arguments.
TEST(ObjectServer, CreatesObjectsAndMarshalsTheirArguments) {
  ServerOnBus server;
  ASSERT_TRUE(server.Offered());
  Terminal terminal(server.Address(), "t1");
  const QString path = terminal.Create();
  ASSERT_TRUE(path.startsWith("/VuvUza/")) << path.toStdString();
  EXPECT_NE(terminal.Create(), path);

  // The arguments are a string, an empty variant, a message and V(5). The "vsv" reply holds only
  // the out and in-out arguments ADtId, vMsg and vRest, with vMsg as a plain string.
  QDBusMessage reply =
      terminal.Call(path, "VaskServer.IVuvUza", "GetCardInfo",
                    {QStringLiteral("8800卡"), Empty(), QStringLiteral("旧消息"), V(5)});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.signature(), "vsv");
  EXPECT_EQ(Inner(reply.arguments()[0]), QVariant(7));
  EXPECT_EQ(reply.arguments()[1], QVariant(QStringLiteral("旧消息")));  // untouched by the object
  EXPECT_EQ(Inner(reply.arguments()[2]), QVariant(11));
  EXPECT_EQ(server.seen.calls.back(), "GetCardInfo 8800卡 Empty 旧消息 Integer");

  // 2.25 goes in as a double. vRest, the third reply argument, comes back doubled as 4.5.
  reply = terminal.Call(path, "VaskServer.IVuvUza", "WriteVipAcc",
                        {"c1", "b2", "o3", 2.25, Empty(), "", Empty()});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(Inner(reply.arguments()[2]), QVariant(4.5));
  EXPECT_EQ(server.seen.calls.back(), "WriteVipAcc c1 b2 o3");

  // iMode 1 makes vRest true. The string ADtId sent in is expected back as the same string.
  reply = terminal.Call(path, "VaskServer.IVuvUza", "ChangeCardStatus",
                        {"sql", "c1", 1, "op", V(QStringLiteral("12")), "m", Empty()});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(Inner(reply.arguments()[0]), QVariant(QStringLiteral("12")));
  EXPECT_EQ(Inner(reply.arguments()[2]), QVariant(true));
  EXPECT_EQ(server.seen.calls.back(), "ChangeCardStatus 1 String");

  // IAppServer: arrays in variants both ways, in-out and out-only arguments.
  reply = terminal.Call(path, "VaskServer.IAppServer", "AS_GetRecords",
                        {"dsGetCardInfo7", -1, 4, "", V(QVariantList{1, "p"}), Empty()});
  // The reply holds RecsOut, Params, OwnerData and then the result. Count -1 and Options 4 reach
  // the object as sent, and the array inside V arrives as an Array.
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.signature(), "ivvv");
  EXPECT_EQ(server.seen.calls.back(), "AS_GetRecords dsGetCardInfo7 -1 4 Array");
  EXPECT_EQ(reply.arguments()[0], QVariant(1));
  EXPECT_EQ(InnerArray(reply.arguments()[1]), (QStringList{"int:1", "QString:p", "QString:added"}));
  EXPECT_EQ(Inner(reply.arguments()[2]), QVariant(true));
  EXPECT_EQ(Inner(reply.arguments()[3]), QVariant(QString::fromUtf8(kPacket)));

  // No arguments at all: the result is the only reply argument.
  reply = terminal.Call(path, "VaskServer.IAppServer", "AS_GetProviderNames");
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(InnerArray(reply.arguments()[0]),
            (QStringList{"QString:dsGetCardInfo0", "QString:dsGetVipInfo0"}));

  // An empty result travels as an empty array of variants.
  reply = terminal.Call(path, "VaskServer.IAppServer", "AS_ApplyUpdates",
                        {"dsGetCardInfo0", Empty(), 0, Empty()});
  // The ErrorCount of 2 comes first. The third argument is the empty result.
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.arguments()[0], QVariant(2));
  EXPECT_TRUE(InnerArray(reply.arguments()[2]).isEmpty());
}

// Each case must be answered with a bus error, never a crash. The same object must still serve
// afterwards.
TEST(ObjectServer, FailuresAnswerBusErrors) {
  ServerOnBus server;
  Terminal terminal(server.Address(), "t1");
  const QString path = terminal.Create();

  // error is the expected bus error name. message, when set, must match the error text exactly.
  struct Case {
    const char* interface;
    const char* method;
    QVariantList args;
    const char* error;
    const char* message;  // nullptr: any
  };
  // Two cases come from the object throwing. 42 in place of a string, and an object path inside a
  // variant, fail on argument conversion. An unknown method, or a known method on the wrong
  // interface, is UnknownMethod.
  const Case cases[] = {
      {"VaskServer.IVuvUza",
       "GetCardInfo",
       {"boom", Empty(), "", Empty()},
       "VaskServer.Error.Unexpected",
       "卡号无效"},
      {"VaskServer.IVuvUza",
       "WriteCardSale",
       {"a", "b", "c", Empty(), "", Empty()},
       "VaskServer.Error.Unexpected",
       "not a ComError"},
      {"VaskServer.IVuvUza",
       "GetCardInfo",
       {42, Empty(), "", Empty()},
       "org.freedesktop.DBus.Error.InvalidArgs",
       nullptr},
      {"VaskServer.IVuvUza",
       "GetCardInfo",
       {"x", V(QVariant::fromValue(QDBusObjectPath("/a"))), "", Empty()},
       "org.freedesktop.DBus.Error.InvalidArgs",
       nullptr},
      {"VaskServer.IVuvUza",
       "NoSuchMethod",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod",
       nullptr},
      {"VaskServer.IAppServer",
       "GetCardInfo",
       {"x", Empty(), "", Empty()},
       "org.freedesktop.DBus.Error.UnknownMethod",
       nullptr},
  };
  // ASSERT stops the test at the first case answered with a reply, since its later checks would
  // not apply.
  for (const Case& c : cases) {
    const QDBusMessage reply = terminal.Call(path, c.interface, c.method, c.args);
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.method;
    EXPECT_EQ(reply.errorName().toStdString(), c.error) << c.method;
    // A null message means only the error name is checked.
    if (c.message) {
      EXPECT_EQ(reply.errorMessage().toStdString(), c.message);
    }
  }
  // The object survives its failures.
  EXPECT_EQ(
      terminal.Call(path, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
      QDBusMessage::ReplyMessage);
}

// Two objects, so releasing the first must leave the server with one and emit no
// lastObjectReleased.
TEST(ObjectServer, ReleaseDropsTheObjectOnItsOwnThread) {
  ServerOnBus server;
  Terminal terminal(server.Address(), "t1");
  const QString first = terminal.Create();
  const QString second = terminal.Create();
  ASSERT_EQ(server.seen.created, 2);

  // Release is answered before the object is surely gone, so destruction is waited for, not
  // assumed.
  EXPECT_EQ(terminal.Call(first, "VaskServer.Object", "Release").type(),
            QDBusMessage::ReplyMessage);
  ASSERT_TRUE(WaitUntil([&] { return server.seen.destroyed == 1; }));
  // The object must be destroyed on the thread that built it.
  EXPECT_FALSE(server.seen.destroyedOnOtherThread);
  const QDBusMessage after =
      terminal.Call(first, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()});
  // A released path no longer answers calls.
  EXPECT_EQ(after.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(server.lastReleased, 0);

  // The other object still serves; releasing it too leaves none.
  EXPECT_EQ(
      terminal.Call(second, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
      QDBusMessage::ReplyMessage);
  // Releasing the last object must raise lastObjectReleased exactly once and leave a count of 0.
  terminal.Call(second, "VaskServer.Object", "Release");
  ASSERT_TRUE(WaitUntil([&] { return server.lastReleased == 1; }));
  EXPECT_EQ(server.ObjectCount(), 0);
  EXPECT_EQ(server.seen.destroyed, 2);
}

// Two terminals: only the objects of the one that leaves may go.
TEST(ObjectServer, TerminalLeavingTheBusDropsOnlyItsObjects) {
  ServerOnBus server;
  Terminal leaving(server.Address(), "leaving");
  Terminal staying(server.Address(), "staying");
  leaving.Create();
  leaving.Create();
  const QString kept = staying.Create();
  ASSERT_EQ(server.seen.created, 3);

  // Leave drops the terminal from the bus without calling Release. Its two objects must still be
  // destroyed.
  leaving.Leave();
  // An object is destroyed on its thread before the server forgets it.
  ASSERT_TRUE(WaitUntil([&] { return server.seen.destroyed == 2; }));
  // ObjectCount can lag behind destroyed, hence the second wait. The failure message shows the
  // count actually seen.
  EXPECT_TRUE(WaitUntil([&] { return server.ObjectCount() == 1; })) << server.ObjectCount();
  EXPECT_EQ(staying.Call(kept, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(server.lastReleased, 0);
}

// 30 terminals, each on its own thread and connection, each with one object sent three slow calls
// at once.
TEST(ObjectServer, CallsOnOneObjectNeverOverlapButDifferentObjectsRunInParallel) {
  ServerOnBus server;
  constexpr int kTerminals = 30;
  std::vector<std::thread> terminals;
  std::atomic<int> failures{0};
  // Every terminal stays until all are done: a thread that ended with its
  // object could hand its id to a later one.
  std::latch done(kTerminals);
  for (int i = 0; i < kTerminals; ++i) {
    terminals.emplace_back([&, i] {
      // Each terminal gets a distinct connection name, t0 to t29, so the connections are not
      // shared.
      Terminal terminal(server.Address(), QStringLiteral("t%1").arg(i));
      const QString path = terminal.Create();
      // Three calls in flight at once on the same object.
      std::vector<QDBusPendingCall> pending;
      // Three GetCardInfo "slow" calls sent without waiting. If the server ran them together on
      // one object, overlapped would be set.
      for (int k = 0; k < 3; ++k) {
        QDBusMessage call = QDBusMessage::createMethodCall("VaskServer.VuvUza", path,
                                                           "VaskServer.IVuvUza", "GetCardInfo");
        call.setArguments({"slow", Empty(), "", Empty()});
        // A 20 s timeout: 30 terminals of three 150 ms calls each finish well within it.
        pending.push_back(terminal.Bus().asyncCall(call, 20000));
      }
      for (QDBusPendingCall& p : pending) {
        p.waitForFinished();
        if (p.isError()) ++failures;
      }
      done.arrive_and_wait();
    });
  }
  for (std::thread& t : terminals) t.join();
  EXPECT_EQ(failures, 0);
  // 30 objects on 30 distinct threads, none overlapping itself. maxInFlight above 1 shows
  // different objects did run in parallel.
  EXPECT_EQ(server.seen.created, kTerminals);
  EXPECT_EQ(server.seen.threads.size(), static_cast<size_t>(kTerminals));
  EXPECT_FALSE(server.seen.overlapped);
  EXPECT_GT(server.seen.maxInFlight, 1);
  // Every terminal has left: all objects go, the server notices the last.
  ASSERT_TRUE(WaitUntil([&] { return server.seen.destroyed == kTerminals; }));
  // Once every terminal has left, all objects are destroyed and the server reports the last
  // release at least once.
  ASSERT_TRUE(WaitUntil([&] { return server.lastReleased >= 1; }));
}

// Sends GetCardInfo without waiting. The 60 s timeout keeps calls queued behind a "wait" call from
// timing out before the test ends the wait.
QDBusPendingCall CallAsync(const Terminal& terminal, const QString& path, const QString& card) {
  QDBusMessage call = QDBusMessage::createMethodCall("VaskServer.VuvUza", path,
                                                     "VaskServer.IVuvUza", "GetCardInfo");
  call.setArguments({card, Empty(), "", Empty()});
  return terminal.Bus().asyncCall(call, 60000);
}

// Waits for each call and expects it refused with the bus error `name`, its
// message holding `text`.
void ExpectRefused(std::vector<QDBusPendingCall>& calls, const char* name, const char* text) {
  // Each call must fail with exactly that error name and a message containing the text. ASSERT
  // stops at the first call that unexpectedly succeeded.
  for (QDBusPendingCall& call : calls) {
    call.waitForFinished();
    ASSERT_TRUE(call.isError());
    EXPECT_EQ(call.error().name().toStdString(), name);
    EXPECT_TRUE(call.error().message().contains(QLatin1String(text))) << call.error().message();
  }
}

// One object is held by a "wait" call and then flooded. Another terminal must still be served, and
// the flood refused, not dropped.
TEST(ObjectServer, AClientFloodingItsOwnBusyObjectStopsNoOtherTerminal) {
  ServerOnBus server;
  Terminal flooder(server.Address(), "flooder");
  Terminal other(server.Address(), "other");
  const QString busy = flooder.Create();
  // Occupies the object, so every later call on it must queue or be refused.
  QDBusPendingCall waiting = CallAsync(flooder, busy, "wait");
  // Waits until the call is inside the object, so the later calls surely queue behind it.
  ASSERT_TRUE(WaitUntil([&] { return server.seen.inFlight == 1; }));

  // Nine 8 MB card numbers, then more small calls than an object queues.
  const QString huge(8 * 1024 * 1024, QLatin1Char('9'));
  std::vector<QDBusPendingCall> tooLarge, small;
  // The large calls are sent before the small ones. The later expectations count on them taking no
  // queue place.
  for (int i = 0; i < 9; ++i) tooLarge.push_back(CallAsync(flooder, busy, huge));
  // kMaxWaitingCalls + 8 small calls, more than the queue takes.
  for (int i = 0; i < kMaxWaitingCalls + 8; ++i) small.push_back(CallAsync(flooder, busy, "8800"));

  // Another terminal is served meanwhile, creations and calls alike.
  const QString path = other.Create();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(other.Call(path, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
            QDBusMessage::ReplyMessage);

  // The large calls are refused as they arrive, while the first still waits.
  ExpectRefused(tooLarge, "org.freedesktop.DBus.Error.LimitsExceeded", "carries 16777216 bytes");
  // The refusals arrive while the object is still busy, so they were decided on arrival, not on
  // dequeue.
  EXPECT_FALSE(waiting.isFinished());
  // The queue behind the waiting call holds the first of the small calls.
  int refused = 0;
  // From index kMaxWaitingCalls - 1 to the end of kMaxWaitingCalls + 8 calls is exactly 9 calls.
  // All 9 must be LimitsExceeded.
  for (int i = kMaxWaitingCalls - 1; i < static_cast<int>(small.size()); ++i) {
    small[i].waitForFinished();
    refused += small[i].isError() &&
               small[i].error().name() == "org.freedesktop.DBus.Error.LimitsExceeded";
  }
  EXPECT_EQ(refused, 9);

  // Ends the wait, so the object runs the queued calls.
  server.seen.endWait = true;
  waiting.waitForFinished();
  EXPECT_FALSE(waiting.isError()) << waiting.error().message().toStdString();
  // The small calls before that index were queued and are answered normally once the object is
  // free.
  for (int i = 0; i < kMaxWaitingCalls - 1; ++i) {
    small[i].waitForFinished();
    EXPECT_FALSE(small[i].isError()) << i;
  }
  // The object itself goes on serving its terminal.
  EXPECT_EQ(flooder.Call(busy, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
            QDBusMessage::ReplyMessage);
}

// Makes n objects of the terminal, each busy in a call that waits until the
// test ends it; the waiting calls go to `waiting`. Empty when one is not made.
std::vector<QString> BusyObjects(ServerOnBus& server, const Terminal& terminal, int n,
                                 std::vector<QDBusPendingCall>& waiting) {
  std::vector<QString> paths;
  for (int i = 0; i < n; ++i) {
    paths.push_back(terminal.Create());
    // An empty path means creation failed, so no partial list is returned and the caller's size
    // check fails.
    if (paths.back().isEmpty()) return {};
    waiting.push_back(CallAsync(terminal, paths.back(), "wait"));
  }
  // Returns empty on timeout as well, so the caller's size assertion catches both failures.
  if (!WaitUntil([&] { return server.seen.inFlight == n; })) return {};
  return paths;
}

TEST(ObjectServer, FullQueuesOfLargeCallsStopNoOtherTerminal) {
  // Every object a terminal may hold, busy, with a full queue of calls within
  // the size bound: about 90 MB as sent, more than the bus library holds for
  // a connection before it stops reading.
  ServerOnBus server;
  Terminal flooder(server.Address(), "flooder");
  Terminal other(server.Address(), "other");
  std::vector<QDBusPendingCall> waiting, queued;
  // Takes every object the terminal may hold, all busy, so every later call queues.
  const std::vector<QString> paths = BusyObjects(server, flooder, kMaxObjectsPerTerminal, waiting);
  ASSERT_EQ(paths.size(), size_t{kMaxObjectsPerTerminal});
  // Three bytes each as sent, two as held.
  const QString large(kMaxCallBytes / 2 - 64, QChar(0x5361));
  for (const QString& path : paths) {
    // kMaxWaitingCalls - 1 calls per object fill its queue without a refusal, and each must later
    // succeed.
    for (int i = 0; i < kMaxWaitingCalls - 1; ++i) {
      QDBusMessage call = QDBusMessage::createMethodCall("VaskServer.VuvUza", path,
                                                         "VaskServer.IVuvUza", "GetVipInfo");
      call.setArguments({large, Empty(), "", Empty()});
      queued.push_back(flooder.Bus().asyncCall(call, 60000));
    }
  }
  // One more is refused at once, so the server has read every call before it.
  QDBusMessage more = QDBusMessage::createMethodCall("VaskServer.VuvUza", paths.back(),
                                                     "VaskServer.IVuvUza", "GetVipInfo");
  // A small call beyond the full queue of the last object. Its blocking answer comes only after
  // the server has read the large calls sent before it.
  more.setArguments({"6600", Empty(), "", Empty()});
  EXPECT_EQ(flooder.Bus().call(more, QDBus::Block, 20000).errorName().toStdString(),
            "org.freedesktop.DBus.Error.LimitsExceeded");
  // Another terminal still gets a new object and an answer, so the server's connection has not
  // stopped reading.
  const QString path = other.Create();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(other.Call(path, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
            QDBusMessage::ReplyMessage);
  // Frees the objects so every queued call runs. None of them may fail or time out.
  server.seen.endWait = true;
  for (QDBusPendingCall& call : waiting) call.waitForFinished();
  for (QDBusPendingCall& call : queued) {
    call.waitForFinished();
    EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
  }
}

// Queued calls carrying descriptors must be refused on arrival, so descriptors do not pile up in
// the server.
TEST(ObjectServer, CallsCarryingFileDescriptorsAreRefusedAsTheyArrive) {
  // Every call below holds its descriptors in the server twice over (the bus
  // library's and the toolkit's copy) until it is answered.
  rlimit files{};
  // Raises the soft descriptor limit to the hard one. The test is skipped when even the hard limit
  // is below 16384 and not unlimited.
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 16384)
    GTEST_SKIP() << "the process may open only " << files.rlim_max << " files";
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

  ServerOnBus server;
  Terminal flooder(server.Address(), "flooder");
  Terminal other(server.Address(), "other");
  ASSERT_TRUE(flooder.Bus().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
  // Busy objects, each sent a full queue of calls with descriptors: queued,
  // they would pass the 4096 descriptors after which the bus library stops
  // reading the connection.
  constexpr int kObjects = 24;
  constexpr int kDescriptors = 12;
  std::vector<QDBusPendingCall> waiting, carrying;
  const std::vector<QString> paths = BusyObjects(server, flooder, kObjects, waiting);
  ASSERT_EQ(paths.size(), size_t{kObjects});
  // One descriptor for /dev/null. Each QDBusUnixFileDescriptor duplicates it, so closing the
  // original afterwards leaves the twelve copies valid.
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  QVariantList descriptors;
  for (int i = 0; i < kDescriptors; ++i)
    descriptors << QVariant::fromValue(QDBusUnixFileDescriptor(devNull));
  ::close(devNull);
  for (const QString& path : paths) {
    for (int i = 0; i < kMaxWaitingCalls - 1; ++i) {
      QDBusMessage call = QDBusMessage::createMethodCall("VaskServer.VuvUza", path,
                                                         "VaskServer.IVuvUza", "GetCardInfo");
      // The twelve descriptors are appended after GetCardInfo's four arguments, so the call no
      // longer matches the method's signature.
      call.setArguments(QVariantList{"8800", Empty(), "", Empty()} + descriptors);
      carrying.push_back(flooder.Bus().asyncCall(call, 20000));
    }
  }
  // Every such call is refused with InvalidArgs, and the message names the count of 12.
  ExpectRefused(carrying, "org.freedesktop.DBus.Error.InvalidArgs", "carries 12 file descriptors");
  // The connection goes on reading: another terminal is served.
  const QString path = other.Create();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(other.Call(path, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
            QDBusMessage::ReplyMessage);
  server.seen.endWait = true;
  for (QDBusPendingCall& call : waiting) {
    call.waitForFinished();
    EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
  }
}

// Fills one terminal's quota. The next creation must be refused without building an object.
TEST(ObjectServer, OneTerminalHoldsAtMostSoManyObjects) {
  ServerOnBus server;
  Terminal greedy(server.Address(), "greedy");
  QString last;
  for (int i = 0; i < kMaxObjectsPerTerminal; ++i) {
    last = greedy.Create();
    ASSERT_FALSE(last.isEmpty()) << i;
  }
  // One creation past the quota, made directly through ClassFactory.CreateInstance on /VuvUza.
  const QDBusMessage refused =
      greedy.Bus().call(QDBusMessage::createMethodCall("VaskServer.VuvUza", "/VuvUza",
                                                       "VaskServer.ClassFactory", "CreateInstance"),
                        QDBus::Block, 20000);
  EXPECT_EQ(refused.errorName().toStdString(), "org.freedesktop.DBus.Error.LimitsExceeded");
  // The refusal message names the limit. created stays at the limit, so no object was built and
  // then dropped.
  EXPECT_TRUE(refused.errorMessage().contains(QString::number(kMaxObjectsPerTerminal)))
      << refused.errorMessage().toStdString();
  EXPECT_EQ(server.seen.created, kMaxObjectsPerTerminal);

  // Another terminal is not counted against it, and a release makes room.
  Terminal other(server.Address(), "other");
  EXPECT_FALSE(other.Create().isEmpty());
  // After a release is seen through destroyed, the terminal may create again.
  greedy.Call(last, "VaskServer.Object", "Release");
  ASSERT_TRUE(WaitUntil([&] { return server.seen.destroyed == 1; }));
  EXPECT_FALSE(greedy.Create().isEmpty());
}

// Another connection that knows the path is refused both calls and Release, and nothing is
// destroyed.
TEST(ObjectServer, AnObjectServesOnlyTheTerminalThatCreatedIt) {
  ServerOnBus server;
  Terminal owner(server.Address(), "owner");
  Terminal other(server.Address(), "other");
  const QString path = owner.Create();
  // One loop covers both kinds of call. Release goes to the Object interface, TestVuvUzaCn to
  // IVuvUza.
  for (const char* method : {"TestVuvUzaCn", "Release"}) {
    const QDBusMessage answer =
        std::string(method) == "Release"
            ? other.Call(path, "VaskServer.Object", "Release")
            : other.Call(path, "VaskServer.IVuvUza", method, {Empty(), "", Empty()});
    EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied")
        << method;
  }
  EXPECT_EQ(server.seen.destroyed, 0);
  EXPECT_EQ(owner.Call(path, "VaskServer.IVuvUza", "TestVuvUzaCn", {Empty(), "", Empty()}).type(),
            QDBusMessage::ReplyMessage);
}

// A name already held by another connection must fail Offer at once, with a reason.
TEST(ObjectServer, ANameAnotherPeerHoldsIsNotWaitedFor) {
  PrivateBus bus;
  QDBusConnection holder = QDBusConnection::connectToBus(bus.Address(), "holder");
  // The holder takes the name before the server offers it.
  ASSERT_TRUE(holder.registerService("VaskServer.VuvUza"));
  {
    QDBusConnection conn = QDBusConnection::connectToBus(bus.Address(), "second server");
    Seen seen;
    ObjectServer server(conn, [&] { return std::make_unique<FakeVuvUza>(seen); });
    // Offer returns at once with a reason mentioning the other peer, rather than blocking.
    const QString why = server.Offer(QStringLiteral("VaskServer.VuvUza"));
    EXPECT_TRUE(why.contains("held by another peer")) << why.toStdString();
    // Not queued: the name stays with its holder when it lets go.
    holder.unregisterService("VaskServer.VuvUza");
    EXPECT_FALSE(conn.interface()->isServiceRegistered("VaskServer.VuvUza").value());
  }
  // Disconnects only after the inner block has destroyed the server, which still used the
  // connection.
  QDBusConnection::disconnectFromBus("second server");
  QDBusConnection::disconnectFromBus("holder");
}

// gdbus runs as a separate process. Each command is its own bus connection.
TEST(ObjectServer, AnswersCallsMadeWithGdbus) {
  ServerOnBus server;
  Terminal terminal(server.Address(), "t1");
  const QString path = terminal.Create();

  // Each gdbus command is a connection of its own: it can create an object
  // (which goes with it), but not call one that another terminal holds.
  QProcess create;
  // CreateInstance from gdbus succeeds and prints an object path under /VuvUza/.
  create.start("gdbus",
               {"call", "--address", server.Address(), "--dest", "VaskServer.VuvUza",
                "--object-path", "/VuvUza", "--method", "VaskServer.ClassFactory.CreateInstance"});
  ASSERT_TRUE(create.waitForFinished(20000));
  EXPECT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();
  EXPECT_TRUE(
      QString::fromUtf8(create.readAllStandardOutput()).startsWith("(objectpath '/VuvUza/"));

  QProcess gdbus;
  // Calls the object the test terminal created. The call comes from another connection, so gdbus
  // exits non-zero with AccessDenied.
  gdbus.start("gdbus", {"call", "--address", server.Address(), "--dest", "VaskServer.VuvUza",
                        "--object-path", path, "--method", "VaskServer.IVuvUza.GetCardInfo",
                        "12345", "<@av []>", "消息", "<5>"});
  ASSERT_TRUE(gdbus.waitForFinished(20000));
  EXPECT_NE(gdbus.exitCode(), 0);
  EXPECT_NE(gdbus.readAllStandardError().indexOf("AccessDenied"), -1);

  // Introspection of that same path is still answered for the other connection. It lists both
  // interfaces, the Object interface and their methods.
  QProcess introspect;
  introspect.start("gdbus", {"introspect", "--address", server.Address(), "--dest",
                             "VaskServer.VuvUza", "--object-path", path});
  ASSERT_TRUE(introspect.waitForFinished(20000));
  const std::string text = introspect.readAllStandardOutput().toStdString();
  for (const char* name : {"VaskServer.IVuvUza", "ChangeCardStatus", "VaskServer.IAppServer",
                           "AS_GetRecords", "VaskServer.Object", "Release"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
}

// Runs the terminal client program against the private bus and checks its exact output.
TEST(ObjectServer, ServesTheTerminalClient) {
  ServerOnBus server;
  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The client reaches the server through the session bus address, here the private bus.
  env.insert("DBUS_SESSION_BUS_ADDRESS", server.Address());
  client.setProcessEnvironment(env);
  client.start(CB_VUVUZA, {"--msg", "旧", "GetCardInfo", "8800"});
  ASSERT_TRUE(client.waitForFinished(20000));
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  // Shows ADtId 7, vMsg as sent and vRest 11, then the packet's single row.
  EXPECT_EQ(QString::fromUtf8(client.readAllStandardOutput()).toStdString(),
            "ADtId: 7\nvMsg: 旧\nvRest: 11 (read done: the record "
            "follows)\n\nvd_card_id\n----------\n8800\n");
  // The client's last call is AS_GetRecords with provider dsGetCardInfo7, Count -1 and Options 5,
  // with Params left empty.
  EXPECT_EQ(server.seen.calls.back(), "AS_GetRecords dsGetCardInfo7 -1 5 Empty");
  // The client releases its object before it ends.
  ASSERT_TRUE(WaitUntil([&] { return server.seen.destroyed == 1; }));
}

}  // namespace
}  // namespace cb::server

// The QCoreApplication is made before any test runs, since the Qt D-Bus connections the tests make
// need an application object.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
