#pragma once
// The power broadcast Windows sends every top-level window after a sleep or
// a hibernation. Plain Win32, no Qt.

namespace tarvolo::win32 {

// True when `message` (a MSG) is WM_POWERBROADCAST telling of a resume:
// PBT_APMRESUMEAUTOMATIC (every resume) or PBT_APMRESUMESUSPEND (a resume
// the user is at, which follows the first).
bool isResumeMessage(const void* message);

}  // namespace tarvolo::win32
