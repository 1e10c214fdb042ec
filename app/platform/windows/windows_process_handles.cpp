/*
 * Wraps a process handle in a HeldProcess that owns it: hold() opens the handle, and destroying
 * the object closes it.
 */
#include "platform/windows/windows_process_handles.h"

#include <limits>

#include "platform/windows/held_process.h"

namespace tarvolo {
namespace {

class HandleHeldProcess : public HeldProcess {
 public:
  explicit HandleHeldProcess(HANDLE process) : m_process(process) {}
  ~HandleHeldProcess() override { ::CloseHandle(m_process); }
  // A copy would close the same handle twice.
  HandleHeldProcess(const HandleHeldProcess&) = delete;
  HandleHeldProcess& operator=(const HandleHeldProcess&) = delete;
  bool end() override { return win32::endHeldProcess(m_process); }

 private:
  HANDLE m_process;
};

}  // namespace

std::unique_ptr<HeldProcess> WindowsProcessHandles::hold(qint64 processId) {
  // Checked before narrowing to DWORD, where 4294967297 would become 1 and name another process.
  if (processId <= 0 || processId > std::numeric_limits<DWORD>::max()) return nullptr;
  HANDLE process = win32::holdProcess(DWORD(processId));
  if (!process) return nullptr;
  return std::make_unique<HandleHeldProcess>(process);
}

}  // namespace tarvolo
