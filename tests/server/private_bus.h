// A private D-Bus daemon for one test: started on construction, its address
// at hand, killed on destruction.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace cb::testing {

class PrivateBus {
 public:
  // env is the daemon's environment (XDG_DATA_HOME decides where it looks for
  // activation files).
  explicit PrivateBus(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
  ~PrivateBus();
  const QString& Address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// Waits (polling, at most about ten seconds) until done() holds; false when
// it never did.
bool WaitUntil(const std::function<bool()>& done);

}  // namespace cb::testing
