#pragma once

#include <QObject>
#include <map>

#include "platform/app_lifecycle.h"

namespace tarvolo {

// The lifecycle from Qt's application states: the host connects the GUI
// application's state notification to applicationStateChanged(). Becoming
// the active application again after having been active and then not is
// Resumed; the first activation at start is not a return.
class QtAppLifecycle final : public QObject, public AppLifecycle {
  Q_OBJECT
 public:
  int addObserver(Observer observer) override;
  void removeObserver(int handle) override;

 public slots:
  void applicationStateChanged(Qt::ApplicationState state);

 private:
  void notify(AppLifecycleState state);

  std::map<int, Observer> m_observers;
  int m_nextHandle = 1;
  bool m_wasActive = false;
  bool m_leftActive = false;
};

}  // namespace tarvolo
