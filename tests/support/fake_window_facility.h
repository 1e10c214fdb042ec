/*
 * Stands in for the real window: what a caller asks of it becomes lines of text in call order,
 * which a test compares with the lines it expects. The coroutine operations go through record(),
 * where a name in `failing` makes them throw. workArea() and addListener() are plain calls outside
 * that path, so neither can be made to fail.
 */
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/window_facility.h"

namespace tarvolo::testing {

// Records every window operation as a line ("size 440x860", "center", ...);
// operations named in `failing` throw instead.
class FakeWindowFacility final : public WindowFacility {
 public:
  QCoro::Task<void> ensureInitialized() override { return record(QStringLiteral("init")); }
  // Leaves no line in `operations`; an unset `area` stands for a platform that tells no work area.
  std::optional<QSizeF> workArea() const override { return area; }
  QCoro::Task<void> setSize(double w, double h) override { return record(sized("size", w, h)); }
  QCoro::Task<void> setMinimumSize(double w, double h) override {
    return record(sized("min", w, h));
  }
  QCoro::Task<void> setMaximumSize(double w, double h) override {
    return record(sized("max", w, h));
  }
  QCoro::Task<void> center() override { return record(QStringLiteral("center")); }
  QCoro::Task<void> setResizable(bool on) override {
    return record(QStringLiteral("resizable %1").arg(on ? "on" : "off"));
  }
  QCoro::Task<void> setMaximizable(bool on) override {
    return record(QStringLiteral("maximizable %1").arg(on ? "on" : "off"));
  }
  void addListener(WindowEventListener* listener) override {
    listeners.append(listener);
    operations << QStringLiteral("listener");
  }
  QCoro::Task<void> setPreventClose(bool on) override {
    return record(QStringLiteral("prevent-close %1").arg(on ? "on" : "off"));
  }
  QCoro::Task<void> destroy() override { return record(QStringLiteral("destroy")); }

  QStringList operations;
  QSet<QString> failing;       // by the first word of the operation
  std::optional<QSizeF> area;  // the work area the platform tells
  // Bare pointers, not owned; a test calls them itself to play window events.
  QList<WindowEventListener*> listeners;

 private:
  // Whole numbers print without decimals: ("min", 380, 600) gives "min 380x600".
  static QString sized(const char* what, double w, double h) {
    return QStringLiteral("%1 %2x%3").arg(QLatin1String(what)).arg(w).arg(h);
  }
  QCoro::Task<void> record(QString operation);
};

}  // namespace tarvolo::testing
