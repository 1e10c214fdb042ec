#pragma once

#include "platform/process_handles.h"

namespace tarvolo {

// Processes held by Linux process file descriptors (pidfd): the descriptor
// names the process itself, so a signal sent through it never reaches
// another process that got the number later.
class PidfdProcessHandles : public ProcessHandles {
 public:
  std::unique_ptr<HeldProcess> hold(qint64 processId) override;
};

}  // namespace tarvolo
