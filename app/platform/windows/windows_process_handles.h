#pragma once

#include "platform/process_handles.h"

namespace tarvolo {

// Processes held by Win32 handles (platform/windows/held_process).
class WindowsProcessHandles : public ProcessHandles {
 public:
  std::unique_ptr<HeldProcess> hold(qint64 processId) override;
};

}  // namespace tarvolo
