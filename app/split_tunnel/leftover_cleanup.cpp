/*
 * Clears away what helper PowerShell scripts may have left behind: a DNS proxy, a watcher and
 * firewall rules. For the two processes the order is the same: write a stop file, end the process
 * named in the pid file if it proves to be ours, and only then remove the files. The pid file has
 * to survive until endPowerShellNamedIn() has read it.
 */
#include "split_tunnel/leftover_cleanup.h"

#include <QDir>

#include "platform/coro/ignore_failure.h"
#include "powershell/step_limit.h"
#include "split_tunnel/split_tunnel_scripts.h"

namespace tarvolo {
namespace {

// Together 12 × 250 ms, so the watcher gets 3 s to leave by itself.
constexpr int kWatcherChecks = 12;
constexpr Milliseconds kWatcherCheckPause{250};

const QString kProxyStop = QStringLiteral("bypass_dns_proxy.stop");
const QString kProxyPid = QStringLiteral("bypass_dns_proxy.pid");
const QString kProxyScript = QStringLiteral("bypass_dns_proxy.ps1");

void writeStop(const StateFiles& files, const QString& name) {
  ignoreFailureOf("writing a stop file", [&] { files.write(name, QStringLiteral("stop")); });
}

}  // namespace

QCoro::Task<void> LeftoverCleanup::endPowerShellNamedIn(QString pidFile, QString script) {
  const std::optional<QString> text = m_files.read(pidFile);  // a read failure is passed on
  if (!text) co_return;
  bool ok = false;
  // Empty text, "12 34" and "-5" all end here, without any process being touched.
  const qlonglong pid = text->trimmed().toLongLong(&ok);
  if (!ok || pid <= 0) co_return;
  // Held before it is queried, so that the process checked below is the very one that is ended,
  // even if it exits meanwhile.
  const std::unique_ptr<HeldProcess> held = m_handles.hold(pid);
  if (!held) co_return;  // no such process
  const ProcessResult found =
      co_await m_powershell.runForOutput(split_tunnel_scripts::processQuery(pid));
  const QStringList lines = found.outputLines();
  // value() gives an empty string for a line that is not there, so short output counts as no
  // match.
  const bool powershell =
      lines.value(0).trimmed().compare(QLatin1String("powershell.exe"), Qt::CaseInsensitive) == 0;
  const bool runsScript =
      lines.value(1).contains(QDir::toNativeSeparators(m_files.path(script)), Qt::CaseInsensitive);
  if (!found.succeeded() || !powershell || !runsScript) co_return;  // not ours: left alone
  held->end();                                                      // its outcome does not matter
}

QCoro::Task<void> LeftoverCleanup::cleanupLegacyDnsProxy() {
  writeStop(m_files, kProxyStop);
  co_await endPowerShellNamedIn(kProxyPid, kProxyScript);
  const QStringList leftovers = {kProxyScript,
                                 kProxyStop,
                                 kProxyPid,
                                 QStringLiteral("bypass_dns_proxy.ready"),
                                 QStringLiteral("bypass_dns_proxy.error"),
                                 QStringLiteral("bypass_dns_servers.txt")};
  for (const QString& name : leftovers) m_files.remove(name);
  ProcessRequest flush{
      QStringLiteral("ipconfig.exe"), {QStringLiteral("/flushdns")}, {}, kStepLimit};
  // Drops cached answers, so that names are looked up afresh now that the proxy is gone.
  co_await m_processes.run(std::move(flush));  // its outcome does not matter
}

QCoro::Task<void> LeftoverCleanup::stopBypassWatcher() {
  writeStop(m_files, kWatcherStop);
  // The pid file's disappearance is taken as the watcher's exit: with no file there is no pause,
  // and one that goes during the second pause costs 500 ms.
  for (int check = 0; check < kWatcherChecks && m_files.exists(kWatcherPid); ++check) {
    co_await m_clock.sleep(kWatcherCheckPause);
  }
  if (m_files.exists(kWatcherPid)) {
    co_await endPowerShellNamedIn(kWatcherPid, kWatcherScript);
    m_files.remove(kWatcherPid);
  }
  // Removed last, since the watcher may look for it until the end.
  m_files.remove(kWatcherStop);
}

QCoro::Task<void> LeftoverCleanup::cleanupBypassObservers() {
  auto removeObservers = [this] {
    return m_powershell.runForOutput(
        split_tunnel_scripts::cleanupObservers(m_files.path(kFqdnIds)));
  };
  co_await ignoreFailure(QStringLiteral("removing the name observers' firewall rules"),
                         removeObservers);
  // Removed only after the script has run, because the script is given this file's path.
  m_files.remove(kFqdnIds);
}

}  // namespace tarvolo
