/*
 * Asks sc.exe about the tunnel service and wg.exe about handshakes and keys, then reads their
 * answers. The state checks share one query and differ in which static reader they apply to its
 * result; the handshake check gives its reader wg's text and the clock's time. These checks turn
 * an exception into a negative or neutral answer, while creating keys and changing the start mode
 * report failures by throwing.
 */
#include "tunnel/tunnel_service.h"

#include <QRegularExpression>

#include "platform/failure.h"
#include "powershell/step_limit.h"

namespace tarvolo {
namespace {

constexpr qint64 kRecentHandshakeSeconds = 240;

ProcessRequest serviceQuery() {
  return {QStringLiteral("sc.exe"),
          {QStringLiteral("query"), TunnelService::kServiceName},
          {},
          kStepLimit};
}

}  // namespace

bool TunnelService::queryShowsRunning(const QString& output) {
  // The number still matches when the state's name is translated, and the word below when the
  // label is. START_PENDING has the number 2 and matches neither.
  static const QRegularExpression running(QStringLiteral("STATE\\s*:\\s*4\\b"));
  const QString upper = output.toUpper();
  return running.match(upper).hasMatch() || upper.contains(QLatin1String("RUNNING"));
}

bool TunnelService::queryShowsMissing(const ProcessResult& result) {
  // Windows' exit code 1060; where exit codes are 8 bits wide, its low byte
  // (36) with the code in the text ("FAILED 1060:"; the word may be
  // translated, the number is not).
  constexpr int kNoSuchService = 1060;
  // Without a finished run, exitCode is no answer from the service manager.
  if (!result.finished()) return false;
  if (result.exitCode == kNoSuchService) return true;
  static const QRegularExpression failed(QStringLiteral("\\b1060:"));
  // The low byte alone is ambiguous: 1060 - 4 * 256 is 36, but so is 292 - 256. The text therefore
  // has to name 1060 as well.
  return result.exitCode == (kNoSuchService & 0xFF) && failed.match(result.outputText()).hasMatch();
}

bool TunnelService::handshakeWithin(const QString& output, qint64 nowSeconds) {
  static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  for (const QString& line : output.split(lineEnds)) {
    const QStringList fields = line.trimmed().split(spaces, Qt::SkipEmptyParts);
    // wg prints a peer's public key and its handshake time on one line, so a line with fewer than
    // two fields holds no time.
    if (fields.size() < 2) continue;
    const qint64 when = fields.last().toLongLong();  // not a number: 0
    // A peer that never shook hands shows 0 and is passed over. With nowSeconds at 1000, a time of
    // 760 is 240 seconds old and counts, while 759 does not. One recent peer is enough.
    if (when > 0 && nowSeconds - when <= kRecentHandshakeSeconds) return true;
  }
  return false;
}

QCoro::Task<bool> TunnelService::isUp() {
  try {
    const ProcessResult result = co_await m_processes.run(serviceQuery());
    co_return result.succeeded() && queryShowsRunning(result.outputText());
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> TunnelService::isGone() {
  try {
    const ProcessResult result = co_await m_processes.run(serviceQuery());
    co_return queryShowsMissing(result);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<TunnelService::Presence> TunnelService::presence() {
  try {
    // A single query keeps the two answers consistent; with two, the service could change state in
    // between.
    const ProcessResult result = co_await m_processes.run(serviceQuery());
    // Tested before succeeded(), because the answer for a missing service comes with a nonzero
    // exit code.
    if (queryShowsMissing(result)) co_return Presence::Gone;
    if (result.succeeded() && queryShowsRunning(result.outputText())) co_return Presence::Running;
  } catch (...) {
  }
  co_return Presence::Other;
}

QCoro::Task<bool> TunnelService::hasRecentHandshake(QString wg) {
  try {
    ProcessRequest show{wg,
                        {QStringLiteral("show"), kTunnelName, QStringLiteral("latest-handshakes")},
                        {},
                        kStepLimit};
    const ProcessResult result = co_await m_processes.run(std::move(show));
    if (!result.succeeded()) co_return false;
    // wg gives handshake times in whole seconds since the Unix epoch, so the clock's time is
    // brought to the same unit, its fraction dropped.
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch())
            .count() /
        1000;
    co_return handshakeWithin(result.outputText(), now);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<KeyPair> TunnelService::keypair(QString wg) {
  ProcessRequest generate{wg, {QStringLiteral("genkey")}, {}, kStepLimit};
  const ProcessResult generated = co_await m_processes.run(std::move(generate));
  const QString privateKey = generated.outputText().trimmed();
  if (!generated.succeeded() || privateKey.isEmpty()) {
    throw Failure(QStringLiteral("ساخت PrivateKey ویندوز ناموفق بود."));
  }
  // The key goes in as input because other processes can read a command line. It was trimmed
  // above, so it gets exactly one line feed.
  ProcessRequest derive{
      wg, {QStringLiteral("pubkey")}, (privateKey + QLatin1Char('\n')).toUtf8(), kStepLimit};
  const ProcessResult derived = co_await m_processes.run(std::move(derive));
  const QString publicKey = QString::fromUtf8(derived.standardOutput).trimmed();
  if (!derived.succeeded() || publicKey.isEmpty()) {
    // A finished run is explained by wg's own error output, an unfinished one by the runner's
    // errorText.
    const QString error =
        derived.finished() ? QString::fromUtf8(derived.standardError) : derived.errorText;
    throw Failure(QStringLiteral("ساخت PublicKey ویندوز ناموفق بود: ") + error);
  }
  co_return KeyPair{privateKey, publicKey};
}

QCoro::Task<void> TunnelService::disableBootAutostartIfInstalled(bool required) {
  try {
    co_await setManualStart(required);
  } catch (...) {
    // Decides for the runner's exceptions too: without `required`, nothing thrown by
    // setManualStart gets past here.
    if (required) throw;
  }
}

QCoro::Task<void> TunnelService::setManualStart(bool required) {
  const ProcessResult query = co_await m_processes.run(serviceQuery());
  if (!query.finished()) throw Failure(query.errorText);
  if (query.exitCode != 0) co_return;  // not installed
  // sc.exe expects the equals sign attached to the option's name and the value as a separate
  // argument, so "start=" and "demand" must not be joined.
  ProcessRequest manual{
      QStringLiteral("sc.exe"),
      {QStringLiteral("config"), kServiceName, QStringLiteral("start="), QStringLiteral("demand")},
      {},
      kStepLimit};
  const ProcessResult configured = co_await m_processes.run(std::move(manual));
  if (!configured.finished()) throw Failure(configured.errorText);
  if (configured.exitCode != 0 && required) {
    throw Failure(QStringLiteral("تنظیم سرویس WireGuard روی Manual ناموفق بود: ") +
                  configured.errorOutputText().trimmed());
  }
}

}  // namespace tarvolo
