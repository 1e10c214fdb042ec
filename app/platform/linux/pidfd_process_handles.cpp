/*
 * Turns a process number into an owned descriptor: hold opens it, and the PidfdHeldProcess it
 * returns kills through it and closes it when destroyed.
 */
#include "platform/linux/pidfd_process_handles.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace tarvolo {
namespace {

class PidfdHeldProcess : public HeldProcess {
 public:
  explicit PidfdHeldProcess(int descriptor) : m_descriptor(descriptor) {}
  ~PidfdHeldProcess() override { ::close(m_descriptor); }
  PidfdHeldProcess(const PidfdHeldProcess&) = delete;
  PidfdHeldProcess& operator=(const PidfdHeldProcess&) = delete;
  // True means the signal was sent or the process was gone; it does not wait for the exit.
  bool end() override {
    return ::syscall(SYS_pidfd_send_signal, m_descriptor, SIGKILL, nullptr, 0) == 0 ||
           errno == ESRCH;  // it has ended already
  }

 private:
  int m_descriptor;
};

}  // namespace

std::unique_ptr<HeldProcess> PidfdProcessHandles::hold(qint64 processId) {
  // Checked before the cast, which with a 32-bit pid_t would turn 4294967297 into 1, another
  // process.
  if (processId <= 0 || processId > std::numeric_limits<pid_t>::max()) return nullptr;
  const long descriptor = ::syscall(SYS_pidfd_open, pid_t(processId), 0u);
  if (descriptor < 0) return nullptr;
  return std::make_unique<PidfdHeldProcess>(int(descriptor));
}

}  // namespace tarvolo
