// What a support report costs: from the press to the file on the Desktop,
// with a diagnostic log of 1 MiB (its last 200 KiB in the report), a full
// history of steps, the store's secrets and the account's to mask, and the
// report's own "sc.exe query" and "wg.exe show" run as child processes
// (the Windows stand-ins when they come first on PATH). Prints each run
// and the median, and the same without the child processes (the log's
// tail, the masking, the text and the file).
//
//   support-report-cost RUNS
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "connection/connection_status.h"
#include "platform/linux/sodium_secret_protector.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "run_files/diagnostic_log.h"
#include "state/screen_models.h"
#include "store/store_keys.h"
#include "support_report/report_text.h"
#include "support_report/support_report.h"

using namespace tarvolo;

namespace {

// The user's folders in the benchmark's own; nothing is opened.
class QuietShell final : public DesktopShell {
 public:
  explicit QuietShell(QString desktop) : m_desktop(std::move(desktop)) {}
  QString desktopFolder() const override { return m_desktop; }
  QString documentsFolder() const override { return {}; }
  bool revealFile(const QString&) override { return true; }
  QString systemDescription() const override { return QStringLiteral("benchmark"); }

 private:
  QString m_desktop;
};

// An admin folder that is just a folder.
class PlainFolders final : public ProtectedFolders {
 public:
  explicit PlainFolders(QString folder) : m_folder(std::move(folder)) {}
  QString adminFolder() override { return m_folder; }
  // Says yes for every path, so that an ordinary temporary folder passes for the admin folder and
  // the benchmark runs without administrator rights.
  bool onlyAdminsCanChange(const QString&) const override { return true; }
  std::shared_ptr<void> holdUnchanged(const QString&) const override {
    // A non-null pointer that owns a dummy int: the caller gets a hold, but no file is locked.
    return std::make_shared<int>(0);
  }

 private:
  QString m_folder;
};

// Sorts its own copy, so the caller's runs keep their order. With an even count it takes the upper
// of the two middle values: of 10 values, index 5, the sixth smallest. The vector must not be
// empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  // Text that is not a number gives 0 from atoi and is raised to 1, as a negative count is, so the
  // medians have at least one value.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  // Deletes itself with all its contents when main returns. It is declared first among the objects
  // that put files in it, and so is destroyed after them.
  QTemporaryDir dir;
  const QString admin = dir.filePath(QStringLiteral("admin"));
  const QString desktop = dir.filePath(QStringLiteral("Desktop"));
  QDir().mkpath(admin);
  QDir().mkpath(desktop);
  // Set before any child process starts, since a child can inherit only what is already in the
  // environment.
  qputenv("WINSIM_STATE", dir.filePath(QStringLiteral("winsim")).toUtf8());
  QDir().mkpath(dir.filePath(QStringLiteral("winsim")));

  QtClock clock;
  QtProcessRunner processes(clock);
  PlainFolders folders(admin);
  StateFiles files(folders);
  ScreenModels models{QStringLiteral("https://site.example")};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  state->attach();
  models.signIn.signedIn = true;
  models.signIn.mobile = QStringLiteral("09121234567");
  models.metadata.purchaseLink =
      QStringLiteral("https://site.example/tarvolo/app-buy?token=abcdef0123456789");
  models.connection.enter(ConnectionModel::Phase::Connecting, state->statusLine());
  models.connection.enter(ConnectionModel::Phase::Connected, state->statusLine());
  ConnectionSteps steps;
  for (int i = 0; i < 30; ++i)
    steps.record(clock.now(), QStringLiteral("connect"), QStringLiteral("attempt %1").arg(i));

  // The same key goes into the configuration, into the log and into the list of known secrets
  // below, so the masking has real matches to replace.
  const QString privateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
  const QString config =
      QStringLiteral(
          "[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = "
          "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=\nEndpoint = 198.51.100.9:51820\n")
          .arg(privateKey);
  std::shared_ptr<LocalStore> store = LocalStore::openNow(
      dir.filePath(QStringLiteral("store.json")),
      std::make_shared<SodiumSecretProtector>(dir.filePath(QStringLiteral("secret.key"))));

  // A full log: 1 MiB of the lines the backend writes, a secret among them.
  {
    // The inner scope closes the file, which flushes what is still buffered, before the first run
    // reads it.
    QFile log(QDir(admin).filePath(DiagnosticLog::kFile));
    log.open(QIODevice::WriteOnly);
    qint64 written = 0;
    // Counts bytes, not lines: it stops after the line that reaches 1 MiB, so the file may be
    // longer by part of a line.
    for (int i = 0; written < 1024 * 1024; ++i) {
      const QByteArray line =
          QStringLiteral(
              "[2027-01-03T13:%1:%2.123456] DNS_BYPASS_ROUTE 198.19.%3.%4/32 via "
              "https://panel.example/api/x?t=%5 key %6\n")
              .arg(i / 600 % 60, 2, 10, QLatin1Char('0'))
              .arg(i / 10 % 60, 2, 10, QLatin1Char('0'))
              .arg(i / 250 % 250)
              .arg(i % 250 + 1)
              .arg(i)
              .arg(i % 50 == 0 ? privateKey : QStringLiteral("-"))
              .toUtf8();
      written += log.write(line);
    }
  }

  ReportGatherer gatherer(
      {*state, steps, clock, processes, [](ReportSnapshot&) {},
       [config] { return std::optional<QString>(config); }, files,
       [](QString tool) -> QCoro::Task<std::optional<QString>> {
         const QString found = QStandardPaths::findExecutable(tool);
         co_return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
       },
       nullptr, std::make_shared<QuietShell>(desktop),
       [store]() -> QCoro::Task<std::shared_ptr<LocalStore>> { co_return store; },
       [] { return QStringList{QStringLiteral("tok_9f8e7d6c5b4a39281706f5e4d3c2b1a0")}; }});
  std::shared_ptr<DesktopShell> shell = std::make_shared<QuietShell>(desktop);
  SupportReport report({*state, gatherer, clock, [shell] { return shell; }});

  std::vector<double> whole, inProcess;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    // The lambda captures nothing and takes references as parameters, which are kept in the
    // coroutine's frame. The closure is a temporary that is gone after this statement, so captures
    // would dangle once the coroutine resumes. The flag tells the event loop below when to stop.
    [](SupportReport& r, bool& d) -> QCoro::Task<void> {
      co_await r.write();
      d = true;
    }(report, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    whole.push_back(timer.nsecsElapsed() / 1e6);
    if (report.lastPath().isEmpty()) {
      std::fprintf(stderr, "no report: %s\n", qPrintable(state->statusText()));
      return 1;
    }

    // The same without the child processes.
    timer.restart();
    // Only the log's tail and size are filled in; the other fields keep their defaults, so this
    // text has no steps or command output in it.
    ReportSnapshot snapshot;
    snapshot.logTail = ReportGatherer::fileTail(QDir(admin).filePath(DiagnosticLog::kFile),
                                                ReportGatherer::kLogTailBytes, &snapshot.logBytes);
    // Listed by hand because the gatherer is bypassed here; the values are those planted above.
    KnownSecrets known;
    known.values << QStringLiteral("tok_9f8e7d6c5b4a39281706f5e4d3c2b1a0") << privateKey;
    known.mobiles << QStringLiteral("09121234567");
    known.configurations << config;
    const QByteArray content = report_text::format(snapshot, maskFor(known)).toUtf8();
    const ReportFile::Outcome outcome =
        ReportFile::write(desktop, QStringLiteral("bench-%1.txt").arg(run), content);
    // Counted in the median even when the write failed; the printed line then says so.
    inProcess.push_back(timer.nsecsElapsed() / 1e6);
    std::printf(
        "run %d: %.1f ms from the press to the file (%lld bytes), %.1f ms without the "
        "child processes%s\n",
        run + 1, whole.back(), static_cast<long long>(QFileInfo(report.lastPath()).size()),
        inProcess.back(), outcome == ReportFile::Outcome::Written ? "" : " (not written)");
    // Only after the line above has read the file's size.
    QFile::remove(report.lastPath());
  }
  // Each median is taken on its own, so the two figures may come from different runs.
  std::printf(
      "median of %d: %.1f ms from the press to the file, %.1f ms without the child "
      "processes\n",
      runs, median(whole), median(inProcess));
  return 0;
}
