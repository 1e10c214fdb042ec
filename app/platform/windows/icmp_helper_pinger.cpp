#include "platform/windows/icmp_helper_pinger.h"

#include <QWinEventNotifier>
#include <chrono>
#include <memory>

#include "platform/windows/icmp_echo.h"

namespace tarvolo {
namespace {

// The system ends a request at its time-out; the wait for its event gives
// it this much more before it gives up on it.
constexpr Milliseconds kEventSlack{1000};

}  // namespace

QCoro::Task<std::optional<std::chrono::microseconds>> IcmpHelperPinger::echo(QString address,
                                                                             Milliseconds timeout) {
  auto request = std::make_unique<win32::IcmpEchoRequest>();
  const auto timeoutMs = static_cast<unsigned long>(timeout.count() > 0 ? timeout.count() : 1);
  if (!request->start(address.toStdString(), timeoutMs)) co_return std::nullopt;
  const int key = m_nextKey++;
  QWinEventNotifier notifier(request->doneEvent());
  win32::IcmpEchoRequest* const sent = request.get();
  QObject::connect(&notifier, &QWinEventNotifier::activated, &m_answers, [this, key, sent] {
    const auto roundTrip = sent->roundTripMs();
    emit m_answers.answered(key, roundTrip ? static_cast<qint64>(*roundTrip) * 1000 : -1);
  });
  notifier.setEnabled(true);

  const auto result =
      co_await m_answers.answerFor(key, std::chrono::steady_clock::now() + timeout + kEventSlack);
  notifier.setEnabled(false);
  co_return result;
}

}  // namespace tarvolo
