// loadrun: TERMINALS terminals, each a bus connection of its own with one
// VuvUza object, read a card again and again for SECONDS seconds, each waiting
// for its answer before the next call, as a terminal does. Prints the calls,
// calls per second, the latency's percentiles and the errors by kind.
//
//   loadrun [--terminals N] [--seconds S] [--card CARD]
//
// Uses the session bus of DBUS_SESSION_BUS_ADDRESS.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cardbridge/server/DBusSignatures.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every call goes to this bus name. Each blocking call may wait up to 120000 ms, two minutes,
// before it fails.
constexpr char kService[] = "VaskServer.VuvUza";
constexpr int kTimeoutMs = 120000;

// The in/out VARIANT arguments are sent as a D-Bus variant that holds an empty list.
QVariant Empty() {
  return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QVariantList{})));
}

// Shared by every terminal thread. mutex guards latenciesMs and errors; calls is atomic, so the
// progress thread reads it without taking the lock.
struct Results {
  std::mutex mutex;
  std::vector<double> latenciesMs;
  std::map<std::string, long> errors;
  std::atomic<long> calls{0};

  void Error(const std::string& kind) {
    std::lock_guard lock(mutex);
    ++errors[kind];
  }
};

// Each thread opens its own connection under the name "loadrunN", so no two terminals share one.
// Latencies are gathered locally and merged into results only once, after the run.
void Terminal(int n, const QString& address, const QString& card, Clock::time_point end,
              Results& results) {
  const QString name = QStringLiteral("loadrun%1").arg(n);
  std::vector<double> latencies;
  {
    // The inner block ends this connection object's life before disconnectFromBus removes the
    // named connection.
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    const QDBusMessage created =
        bus.call(QDBusMessage::createMethodCall(kService, "/VuvUza", "VaskServer.ClassFactory",
                                                "CreateInstance"),
                 QDBus::Block, kTimeoutMs);
    // If creation fails, this terminal makes no calls and adds no latencies, only one error keyed
    // "CreateInstance: " plus the error name.
    if (created.type() != QDBusMessage::ReplyMessage) {
      results.Error("CreateInstance: " + created.errorName().toStdString());
    } else {
      const QString path = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
      // The end time is checked only before a call, so a call started just before it still runs to
      // completion. The run can overrun by about one call's latency.
      while (Clock::now() < end) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, path, "VaskServer.IVuvUza", "GetCardInfo");
        call.setArguments({card, Empty(), QString(), Empty()});
        const Clock::time_point start = Clock::now();
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        // Only the blocking call is timed. Error replies are timed and counted too.
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++results.calls;
        if (reply.type() != QDBusMessage::ReplyMessage) {
          results.Error(reply.errorName().toStdString());
        } else {
          // Any vRest other than 11, the third output argument, counts as an error named after the
          // value it held.
          const QVariant rest = qvariant_cast<QDBusVariant>(reply.arguments().value(2)).variant();
          if (rest.toInt() != 11) results.Error("vRest " + rest.toString().toStdString());
        }
      }
      // Release is sent with the default timeout, and its reply is not checked.
      bus.call(QDBusMessage::createMethodCall(kService, path, "VaskServer.Object", "Release"));
    }
  }
  QDBusConnection::disconnectFromBus(name);
  std::lock_guard lock(results.mutex);
  results.latenciesMs.insert(results.latenciesMs.end(), latencies.begin(), latencies.end());
}

// Takes index p × size, truncated and clamped to the last element. With 200 values, p 0.99 gives
// index 198; with one value, every p gives index 0. An empty vector gives 0.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
  return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int terminals = 30;
  int seconds = 60;
  QString card = QStringLiteral("8800000000001234");
  const QStringList args = app.arguments().mid(1);
  // Arguments are read in pairs. An unknown option skips its value, and a trailing unpaired
  // argument is ignored. A number that does not parse becomes 0 and fails the check below.
  for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--terminals")
      terminals = args[i + 1].toInt();
    else if (args[i] == "--seconds")
      seconds = args[i + 1].toInt();
    else if (args[i] == "--card")
      card = args[i + 1];
  }
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty() || terminals < 1 || seconds < 1) {
    std::fprintf(stderr,
                 "usage: loadrun [--terminals N] [--seconds S] [--card CARD]\n"
                 "on the session bus of DBUS_SESSION_BUS_ADDRESS\n");
    return 2;
  }

  Results results;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(seconds);
  // Called once, before any terminal thread starts calling.
  cb::server::PrepareDBusSignatures();
  std::vector<std::thread> threads;
  for (int n = 0; n < terminals; ++n)
    threads.emplace_back([&, n] { Terminal(n, address, card, end, results); });
  // Progress every ten seconds on standard error.
  std::thread progress([&] {
    // Each line shows the mean rate over one ten-second window, using integer division. Ticks stop
    // before end, so the final window is never printed.
    long last = 0;
    for (Clock::time_point tick = start + std::chrono::seconds(10); tick < end;
         tick += std::chrono::seconds(10)) {
      std::this_thread::sleep_until(tick);
      const long now = results.calls;
      std::fprintf(stderr, "  %3lld s: %ld calls/s\n",
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::seconds>(tick - start).count()),
                   (now - last) / 10);
      last = now;
    }
  });
  for (std::thread& t : threads) t.join();
  progress.join();
  // Measured after every join, so the time includes connecting, creation and Release; calls/s
  // divides by it.
  const double took = std::chrono::duration<double>(Clock::now() - start).count();

  // Sorting once lets Percentile index directly and back() give the maximum.
  std::sort(results.latenciesMs.begin(), results.latenciesMs.end());
  long errors = 0;
  for (const auto& [kind, count] : results.errors) errors += count;
  std::printf("terminals: %d\nseconds: %.1f\ncalls: %ld\ncalls/s: %.0f\n", terminals, took,
              results.calls.load(), results.calls / took);
  std::printf("latency ms: p50 %.1f  p99 %.1f  max %.1f\nerrors: %ld\n",
              Percentile(results.latenciesMs, 0.50), Percentile(results.latenciesMs, 0.99),
              results.latenciesMs.empty() ? 0.0 : results.latenciesMs.back(), errors);
  for (const auto& [kind, count] : results.errors) std::printf("  %s: %ld\n", kind.c_str(), count);
  // Exit 1 if any error of any kind was counted.
  return errors == 0 ? 0 : 1;
}
