#pragma once

#include <QList>
#include <QSet>
#include <memory>

#include "platform/process_handles.h"

namespace tarvolo::testing {

// Processes by number: `running` can be held; what was held and ended is
// recorded in order.
class FakeProcessHandles final : public ProcessHandles {
 public:
  std::unique_ptr<HeldProcess> hold(qint64 processId) override {
    if (!running.contains(processId)) return nullptr;
    held << processId;
    return std::make_unique<Held>(*this, processId);
  }

  QSet<qint64> running;
  QList<qint64> held;
  QList<qint64> ended;

 private:
  class Held final : public HeldProcess {
   public:
    Held(FakeProcessHandles& handles, qint64 processId)
        : m_handles(handles), m_processId(processId) {}
    bool end() override {
      m_handles.ended << m_processId;
      m_handles.running.remove(m_processId);
      return true;
    }

   private:
    FakeProcessHandles& m_handles;
    qint64 m_processId;
  };
};

}  // namespace tarvolo::testing
