#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>

#include "platform/process_session.h"

namespace tarvolo {

// A child kept running with QProcess on the current event loop; its time
// limits are timers of the given clock.
class QtProcessSession final : public ProcessSession {
 public:
  explicit QtProcessSession(Clock& clock);
  ~QtProcessSession() override;
  QtProcessSession(const QtProcessSession&) = delete;
  QtProcessSession& operator=(const QtProcessSession&) = delete;

  // Starts the program; false when it cannot start.
  QCoro::Task<bool> start(QString program, QStringList arguments);

  bool running() const override;
  void write(const QByteArray& bytes) override;
  QCoro::Task<std::optional<QByteArray>> readLine(Milliseconds limit) override;

 private:
  struct DeleteLater {
    void operator()(QProcess* process) const;
  };

  Clock& m_clock;
  std::unique_ptr<QProcess, DeleteLater> m_process;
};

}  // namespace tarvolo
