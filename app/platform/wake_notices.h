#pragma once

#include <functional>

namespace tarvolo {

// Tells when the machine has woken from sleep or hibernation: on Windows
// the window's power broadcast of a resume, on the Linux twin a jump of
// the clocks (the wall clock against the monotonic one, or a timer that
// came far too late because the whole machine, or the process, stood
// still).
class WakeNotices {
 public:
  virtual ~WakeNotices() = default;
  // `woke` is called on the event loop after each wake (an empty function
  // stops the notices); it must not throw. False when this platform gives
  // no wake notices. Never throws.
  virtual bool notifyWakes(std::function<void()> woke) = 0;
};

}  // namespace tarvolo
