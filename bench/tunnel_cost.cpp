// What a tunnel start and stop cost beyond the product's own waits: the
// child processes they run and the wall time, over several runs, with the
// Windows stand-ins and a real WireGuard server of the test bed. Runs in
// the test bed's client machine (see tunnel_cost.sh).
//
//   tunnel-cost TESTBED RUNS
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "platform/linux/pidfd_process_handles.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#include "tunnel/tunnel_stack.h"

using namespace tarvolo;

namespace {

// Counts the processes run and the time they took.
class CountingRunner final : public ProcessRunner {
 public:
  // Keeps only a reference, so the inner runner must outlive this one.
  explicit CountingRunner(ProcessRunner& inner) : m_inner(inner) {}
  QCoro::Task<ProcessResult> run(ProcessRequest request) override {
    // The key is built before the request is moved away below: file name plus first argument, such
    // as "wg.exe genkey". For PowerShell the last argument, the script, is sorted into a kind
    // instead.
    QString name = QFileInfo(request.program).fileName();
    if (name == QLatin1String("powershell.exe"))
      name += QLatin1Char(' ') + scriptKind(request.arguments.last());
    else if (!request.arguments.isEmpty())
      name += QLatin1Char(' ') + request.arguments.first();
    QElapsedTimer timer;
    timer.start();
    ProcessResult result = co_await m_inner.run(std::move(request));
    // Reached only when the inner run returns; one that throws is not counted. Runs that overlap
    // each add their full time, so childMs can exceed the wall time.
    ++count;
    childMs += timer.nsecsElapsed() / 1e6;
    programs[name] += 1;
    co_return result;
  }
  void reset() {
    count = 0;
    childMs = 0;
    programs.clear();
  }
  int count = 0;
  double childMs = 0;
  QMap<QString, int> programs;

 private:
  static QString scriptKind(const QString& script) {
    // The first word in this order wins: a script with both Pick-Route and New-NetRoute counts as
    // Pick-Route.
    for (const char* word :
         {"Pick-Route", "Get-DnsClientServerAddress", "New-NetRoute", "Remove-NetRoute",
          "Add-DnsClientNrptRule", "Remove-DnsClientNrptRule", "Remove-NetFirewallRule"}) {
      if (script.contains(QLatin1String(word))) return QString::fromLatin1(word);
    }
    return QStringLiteral("other");
  }
  ProcessRunner& m_inner;
};

// The real clock, adding up what the product asked to wait.
class WaitCountingClock final : public Clock {
 public:
  WallTime now() const override { return m_real.now(); }
  std::unique_ptr<Timer> startTimer(Milliseconds delay, TimerMode mode,
                                    std::function<void()> callback) override {
    // Adds the requested delay once, when the timer is started, whatever its mode. The real clock
    // still does the waiting.
    waitedMs += double(delay.count());
    return m_real.startTimer(delay, mode, std::move(callback));
  }
  double waitedMs = 0;

 private:
  QtClock m_real;
};

// Blocks for up to 30 seconds without an event loop, so it serves the set-up and tear-down, not
// the measured operations. Trimming drops the line end, which lets a printed key go straight into
// the configuration.
QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

struct Sample {
  int processes;
  double wallMs;
  double waitedMs;
  double childMs;
  QMap<QString, int> programs;
};

// Takes a callable rather than a started task, so that the counters and the wall clock are reset
// before any work begins.
template <typename Task>
Sample measure(Task task, CountingRunner& counter, WaitCountingClock& clock) {
  counter.reset();
  clock.waitedMs = 0;
  QElapsedTimer wall;
  wall.start();
  bool done = false;
  std::exception_ptr error;
  // State comes in as parameters, not captures: the closure is a temporary that is gone after this
  // statement, while the coroutine may still be suspended. The references stay valid because
  // measure does not leave its loop before done is set.
  [](Task task, bool& done, std::exception_ptr& error) -> QCoro::Task<void> {
    try {
      co_await task();
    } catch (...) {
      error = std::current_exception();
    }
    // Set after a failure too, or the event loop below would wait forever.
    done = true;
  }(std::move(task), done, error);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (error) std::rethrow_exception(error);
  return {counter.count, wall.nsecsElapsed() / 1e6, clock.waitedMs, counter.childMs,
          counter.programs};
}

// Sorts its own copy. An even count gives the upper middle value: 1, 2, 3, 4 has index 2, so 3.
// The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* what, const std::vector<Sample>& samples) {
  std::vector<double> processes, wall, beyond, child;
  for (const Sample& s : samples) {
    processes.push_back(s.processes);
    wall.push_back(s.wallMs);
    // Subtracted run by run before the median is taken: 1000 ms of wall time with 600 ms of waits
    // gives 400.
    beyond.push_back(s.wallMs - s.waitedMs);
    child.push_back(s.childMs);
  }
  std::printf(
      "%-6s processes %3.0f   wall %7.1f ms   beyond the waits %7.1f ms   in child processes %7.1f "
      "ms\n",
      what, median(processes), median(wall), median(beyond), median(child));
  // The program list comes from the last run alone, in the map's key order; the figures above are
  // medians over the runs.
  for (auto it = samples.back().programs.begin(); it != samples.back().programs.end(); ++it) {
    std::printf("         %2d x %s\n", it.value(), qPrintable(it.key()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunnel-cost TESTBED RUNS\n");
    return 2;
  }
  const QString testbed = QString::fromLocal8Bit(argv[1]);
  // atoi gives 0 for text that is no number; at least one run keeps median and samples.back()
  // valid.
  const int runs = std::max(1, atoi(argv[2]));
  QTemporaryDir local;
  // Set before the environment and the stack are built, so that state goes to a folder that is
  // removed at the end.
  qputenv("LOCALAPPDATA", local.path().toUtf8());
  qputenv("ProgramData", (local.path() + QStringLiteral("/ProgramData")).toUtf8());
  qputenv("WINSIM_STATE", local.filePath(QStringLiteral("winsim")).toUtf8());

  // The process runner has a clock of its own, so the timers it starts do not count as waits of
  // the product.
  QtClock realClock;
  WaitCountingClock clock;
  QtProcessRunner real(realClock);
  CountingRunner counter(real);
  SystemEnvironment environment;
  PosixProtectedFolders protectedFolders(environment);
  PidfdProcessHandles processHandles;
  QNetworkAccessManager network;
  // The stack gets the counting wrappers in place of the real runner and clock; this is what makes
  // its work measurable.
  TunnelStack stack({counter, clock, environment, protectedFolders, processHandles, network,
                     Settings{}, QCoreApplication::applicationDirPath()});

  const QString serverKey = run(testbed, {"wg-server", "up", "tvc1", "51822", "198.19.82.1/24"});
  // The key pair, outside the measured operations.
  const QString privateKey = run(QStringLiteral("wg.exe"), {"genkey"});
  // Driven by hand because run() cannot feed standard input. wg pubkey reads the private key from
  // there, and closing the channel marks its end.
  QProcess pub;
  pub.start(QStringLiteral("wg.exe"), {"pubkey"});
  pub.write((privateKey + QLatin1Char('\n')).toUtf8());
  pub.closeWriteChannel();
  pub.waitForFinished();
  // The server has to know the client's public key before the first start, or no handshake could
  // succeed.
  run(testbed, {"wg-server", "peer", "tvc1",
                QString::fromUtf8(pub.readAllStandardOutput()).trimmed(), "198.19.82.2/32"});
  const QString config =
      QStringLiteral(
          "[Interface]\nPrivateKey = %1\nAddress = 198.19.82.2/32\n\n[Peer]\nPublicKey = %2\n"
          "Endpoint = 198.18.1.2:51822\nAllowedIPs = 0.0.0.0/0, ::/0\n")
          .arg(privateKey, serverKey);

  std::vector<Sample> starts, stops;
  int status = 0;
  try {
    for (int i = 0; i < runs; ++i) {
      // Each start is paired with a stop, so the next round begins with the tunnel down.
      starts.push_back(measure([&] { return stack.bridge().start(config); }, counter, clock));
      stops.push_back(measure([&] { return stack.bridge().stop(); }, counter, clock));
    }
    std::printf(
        "tunnel start and stop with the rule \".ir\", median of %d runs (stand-ins: one Python "
        "process each)\n",
        runs);
    report("start", starts);
    report("stop", stops);
  } catch (const std::exception& error) {
    // A failure in any round skips the report, but the server is still taken down below.
    std::fprintf(stderr, "failed: %s\n", error.what());
    status = 1;
  }
  run(testbed, {"wg-server", "down", "tvc1"});
  return status;
}
