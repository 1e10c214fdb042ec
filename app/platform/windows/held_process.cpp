#include "platform/windows/held_process.h"

namespace tarvolo::win32 {

HANDLE holdProcess(DWORD processId) {
  if (processId == 0) return nullptr;  // the idle process: never ours
  HANDLE process = ::OpenProcess(
      PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return nullptr;
  // A process that has ended keeps its number only for this handle.
  if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
    ::CloseHandle(process);
    return nullptr;
  }
  return process;
}

bool endHeldProcess(HANDLE process) {
  if (::TerminateProcess(process, 1)) return true;
  return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

}  // namespace tarvolo::win32
