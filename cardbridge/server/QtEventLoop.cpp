#include "cardbridge/server/QtEventLoop.h"

#include <QCoreApplication>
#include <QTimer>

namespace cb::server {

namespace {

class QtTimer : public platform::Timer {
 public:
  QtTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // A tick is never entered while the previous one still runs (a modal box
      // inside a tick keeps the loop turning).
      if (inTick_ || !OnTick) return;
      inTick_ = true;
      OnTick();
      inTick_ = false;
    });
  }
  void SetInterval(uint32_t milliseconds) override {
    interval_ = milliseconds;
    Apply();
  }
  uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Apply();
  }
  bool Enabled() const override { return enabled_; }

 private:
  void Apply() {
    // QTimer takes a signed interval; larger periods are held at its maximum.
    const int ms =
        interval_ > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(interval_);
    if (enabled_ && interval_ > 0)
      timer_.start(ms);
    else
      timer_.stop();
  }

  QTimer timer_;
  uint32_t interval_ = 0;
  bool enabled_ = false;
  bool inTick_ = false;
};

}  // namespace

std::unique_ptr<platform::Timer> QtEventLoop::CreateTimer() {
  return std::make_unique<QtTimer>();
}

void QtEventLoop::RequestQuit() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
}

}  // namespace cb::server
