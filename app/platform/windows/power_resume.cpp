#include "platform/windows/power_resume.h"

#include <windows.h>

namespace tarvolo::win32 {

bool isResumeMessage(const void* message) {
  const MSG* msg = static_cast<const MSG*>(message);
  if (msg == nullptr || msg->message != WM_POWERBROADCAST) return false;
  return msg->wParam == PBT_APMRESUMEAUTOMATIC || msg->wParam == PBT_APMRESUMESUSPEND;
}

}  // namespace tarvolo::win32
