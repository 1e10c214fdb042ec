/*
 * Each state Qt reports goes through applicationStateChanged, which updates two flags and decides
 * what to tell; notify then calls the observers in the order of their handles, which is the order
 * they were added.
 */
#include "platform/qt/qt_app_lifecycle.h"

#include <vector>

namespace tarvolo {

int QtAppLifecycle::addObserver(Observer observer) {
  const int handle = m_nextHandle++;
  m_observers.emplace(handle, std::move(observer));
  return handle;
}

void QtAppLifecycle::removeObserver(int handle) { m_observers.erase(handle); }

void QtAppLifecycle::applicationStateChanged(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: {
      // Worked out before the flags change: Active, Inactive, Active gives Resumed at the third
      // call, while Active twice in a row gives nothing.
      const bool returning = m_wasActive && m_leftActive;
      m_wasActive = true;
      m_leftActive = false;
      if (returning) notify(AppLifecycleState::Resumed);
      return;
    }
    case Qt::ApplicationInactive:
      if (m_wasActive) m_leftActive = true;
      notify(AppLifecycleState::Inactive);
      return;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
      if (m_wasActive) m_leftActive = true;
      notify(AppLifecycleState::Hidden);
      return;
  }
}

void QtAppLifecycle::notify(AppLifecycleState state) {
  // An observer may remove itself or another while it runs.
  std::vector<int> handles;
  for (const auto& [handle, observer] : m_observers) handles.push_back(handle);
  for (int handle : handles) {
    auto found = m_observers.find(handle);
    if (found == m_observers.end()) continue;
    // A copy, because an observer that removes itself would otherwise destroy the function while
    // it runs.
    Observer observer = found->second;
    observer(state);
  }
}

}  // namespace tarvolo
