#pragma once
// A process held by a handle with the right to end it: Windows gives the
// number of a process to no other while a handle to it is open, so what is
// learnt by its number stays true of what the handle ends. Plain Win32.
#include <windows.h>

namespace tarvolo::win32 {

// The handle of the running process with this number (to end it, wait for
// it and read its image's name); nullptr when there is none, it has ended,
// or it cannot be opened so.
HANDLE holdProcess(DWORD processId);

// Ends the held process, as "taskkill /F" does (exit code 1); true when it
// was ended or had already ended.
bool endHeldProcess(HANDLE process);

}  // namespace tarvolo::win32
