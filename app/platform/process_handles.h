#pragma once

#include <QtGlobal>
#include <memory>

namespace tarvolo {

// A running process held by the program. While it is held its number names
// no other process (Windows does not reuse the number of a process that a
// handle holds; on Linux the hold names the process itself), so what was
// learnt about it by its number is true of what is ended.
class HeldProcess {
 public:
  virtual ~HeldProcess() = default;
  // Ends the held process at once, as a forced kill does, without waiting
  // for it to go; false when it could not be ended. Never throws.
  virtual bool end() = 0;
};

class ProcessHandles {
 public:
  virtual ~ProcessHandles() = default;
  // The running process with this number, held; nothing when there is none
  // or it cannot be held with the right to end it. Never throws.
  virtual std::unique_ptr<HeldProcess> hold(qint64 processId) = 0;
};

}  // namespace tarvolo
