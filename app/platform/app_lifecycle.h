#pragma once

#include <functional>

namespace tarvolo {

// Where the application stands towards the user, as far as the program
// reacts to it.
enum class AppLifecycleState {
  Resumed,   // in the foreground again after it was not
  Inactive,  // shown but not the active application
  Hidden,    // minimised, hidden or suspended
};

// Tells observers when the application's lifecycle state changes. Observers
// run on the event loop.
class AppLifecycle {
 public:
  using Observer = std::function<void(AppLifecycleState)>;

  virtual ~AppLifecycle() = default;
  // Calls `observer` at every change from now on; returns the handle that
  // removes it.
  virtual int addObserver(Observer observer) = 0;
  // Harmless for a handle already removed.
  virtual void removeObserver(int handle) = 0;
};

}  // namespace tarvolo
