#pragma once

#include "platform/echo_pinger.h"
#include "platform/qt/echo_answers.h"

namespace tarvolo {

// ICMP echo on Windows, through the IP Helper's echo functions: each
// request its own, its answer brought to the event loop by the system's
// event.
class IcmpHelperPinger : public EchoPinger {
 public:
  QCoro::Task<std::optional<std::chrono::microseconds>> echo(QString address,
                                                             Milliseconds timeout) override;

 private:
  int m_nextKey = 0;
  EchoAnswers m_answers;
};

}  // namespace tarvolo
