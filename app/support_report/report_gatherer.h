#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "connection/connection_steps.h"
#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "platform/physical_network.h"
#include "platform/process_runner.h"
#include "run_files/state_files.h"
#include "state/home_page_state.h"
#include "store/local_store.h"
#include "support_report/report_snapshot.h"
#include "support_report/secret_mask.h"

namespace tarvolo {

// Every value the program holds that a report must never show.
struct KnownSecrets {
  QStringList values;  // tokens, keys, PIN, code, links: each in all its forms
  QStringList mobiles;
  QStringList configurations;
  // The physical network's own public addresses, where seen.
  QStringList publicAddresses;
};
SecretMask maskFor(const KnownSecrets& secrets);

// Gathers a support report's snapshot and its secrets from the running
// program. It reads what the others keep and runs its own short child
// processes ("sc.exe query", "wg.exe show", never through the shared
// PowerShell), so a connect or a recovery neither waits for it nor holds
// it up.
class ReportGatherer {
 public:
  // The longest a child process of the report may take.
  static constexpr Milliseconds kStepLimit{3000};
  // The log's tail a report holds, at most.
  static constexpr qint64 kLogTailBytes = 200 * 1024;

  struct Dependencies {
    const HomePageState& state;
    const ConnectionSteps& steps;
    Clock& clock;
    ProcessRunner& processes;
    // The split tunnel's figures (rules, dynamic routes, the forwarder),
    // as their owners keep them.
    std::function<void(ReportSnapshot&)> tunnelFigures;
    // The configuration a restore would start, if any.
    std::function<std::optional<QString>()> restoreConfig;
    const StateFiles& adminFiles;  // the run's records and the diagnostic log
    // A WireGuard tool's full path, or none; never installs anything.
    std::function<QCoro::Task<std::optional<QString>>(QString tool)> findTool;
    std::shared_ptr<PhysicalNetwork> network;  // may be null
    std::shared_ptr<DesktopShell> shell;       // may be null
    StoreOpener openStore;
    // The account session's tokens (the session and the PIN setup).
    std::function<QStringList()> sessionSecrets;
  };

  explicit ReportGatherer(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // The snapshot of now. Never fails: what cannot be read is said so.
  QCoro::Task<ReportSnapshot> gather();
  // Every secret the program holds now (the store's included).
  QCoro::Task<KnownSecrets> secrets();

  // The last `maxBytes` of `path` from the first line start in them;
  // empty when the file cannot be read. `size` gets the file's size.
  static QString fileTail(const QString& path, qint64 maxBytes, qint64* size = nullptr);
  // The log's last `maxBytes`: the end of `previous` (the log before its
  // last rollover) first when `current` holds less. `size` gets both sizes.
  static QString logTail(const QString& current, const QString& previous, qint64 maxBytes,
                         qint64* size = nullptr);
  // The age in seconds of the newest handshake "wg show latest-handshakes"
  // printed, at `nowSeconds`; none when it shows none.
  static std::optional<qint64> newestHandshakeAge(const QString& output, qint64 nowSeconds);

 private:
  QCoro::Task<void> tunnelState(ReportSnapshot& snapshot);

  Dependencies m_deps;
};

}  // namespace tarvolo
