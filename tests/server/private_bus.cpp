/*
 * Runs a private session dbus-daemon in the foreground for one test, takes the bus address from
 * the first line it prints, and stops it when destroyed; WaitUntil polls a condition.
 */
#include "private_bus.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace cb::testing {

PrivateBus::PrivateBus(const QProcessEnvironment& env) {
  daemon_.setProcessEnvironment(env);
  daemon_.start(
      QStringLiteral("dbus-daemon"),
      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  if (!daemon_.waitForStarted(10000)) throw std::runtime_error("dbus-daemon does not start");
  // The address can arrive in pieces, so wait until a whole line is buffered, failing after ten
  // quiet seconds.
  while (!daemon_.canReadLine()) {
    if (!daemon_.waitForReadyRead(10000)) throw std::runtime_error("dbus-daemon gives no address");
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
}

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A last check after the final sleep, so a condition met during that sleep still counts.
  return done();
}

}  // namespace cb::testing
