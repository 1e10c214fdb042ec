// What a tunnel start and stop cost beyond the product's own waits: the
// child processes they run and the wall time, over several runs, with the
// Windows stand-ins and a real WireGuard server of the test bed. Runs in
// the test bed's client machine (see tunnel_cost.sh).
//
// With ROUTES, each stop follows a run with that many dynamic routes: made
// between the start and the stop as the DNS forwarder makes them (host
// routes through the physical gateway with metric 1, appended to the run's
// record), but all at once, so that setting them up costs no lookups.
//
//   tunnel-cost TESTBED RUNS [ROUTES]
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
#include <stdexcept>

#include "platform/linux/pidfd_process_handles.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#include "split_tunnel/direct_routes.h"
#include "tunnel/tunnel_stack.h"

using namespace tarvolo;

namespace {

// Counts the processes run and the time they took.
class CountingRunner final : public ProcessRunner {
 public:
  explicit CountingRunner(ProcessRunner& inner) : m_inner(inner) {}
  QCoro::Task<ProcessResult> run(ProcessRequest request) override {
    QString name = QFileInfo(request.program).fileName();
    if (name == QLatin1String("powershell.exe"))
      name += QLatin1Char(' ') + scriptKind(request.arguments.last());
    else if (!request.arguments.isEmpty())
      name += QLatin1Char(' ') + request.arguments.first();
    QElapsedTimer timer;
    timer.start();
    ProcessResult result = co_await m_inner.run(std::move(request));
    ++count;
    childMs += timer.nsecsElapsed() / 1e6;
    programs[name] += 1;
    co_return result;
  }
  // The warm PowerShell, as the program has it: its scripts are not counted
  // as processes.
  QCoro::Task<std::unique_ptr<ProcessSession>> startSession(QString program,
                                                            QStringList arguments) override {
    ++sessions;
    return m_inner.startSession(std::move(program), std::move(arguments));
  }
  void reset() {
    sessions = 0;
    count = 0;
    childMs = 0;
    programs.clear();
  }
  int sessions = 0;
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

// The real clock, adding up the waits the product asked for.
class WaitCountingClock final : public Clock {
 public:
  WallTime now() const override { return m_real.now(); }
  std::unique_ptr<Timer> startTimer(Milliseconds delay, TimerMode mode,
                                    std::function<void()> callback) override {
    // Counted when it fires: a time limit that was not reached (the warm
    // PowerShell's idle end, a script's limit) was not waited for.
    return m_real.startTimer(delay, mode, [this, delay, callback = std::move(callback)] {
      waitedMs += double(delay.count());
      callback();
    });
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

// The dynamic routes of a run's records, made at once (see above): 10.77.x.y.
void makeDynamicRoutes(const StateFiles& files, int count) {
  const QStringList context =
      files.read(DirectRoutes::kRouteContextFile).value_or(QString()).split(QLatin1Char('\n'));
  const QStringList ipv4 = context.value(0).split(QLatin1Char('|'));
  if (ipv4.size() != 3 || ipv4[0] != QLatin1String("4")) throw std::runtime_error("no context");
  QString device;
  for (const QString& line : run(QStringLiteral("ip"), {"-o", "link", "show"}).split('\n')) {
    if (line.section(QStringLiteral(": "), 0, 0) == ipv4[2])
      device = line.section(QStringLiteral(": "), 1, 1).section(QLatin1Char('@'), 0, 0);
  }
  QStringList prefixes;
  QByteArray commands;
  for (int i = 0; i < count; ++i) {
    prefixes << QStringLiteral("10.77.%1.%2/32").arg(i / 256).arg(i % 256);
    commands += QStringLiteral("route append %1 via %2 dev %3 metric 1\n")
                    .arg(prefixes.last(), ipv4[1], device)
                    .toUtf8();
  }
  QProcess ip;
  ip.start(QStringLiteral("ip"), {"-batch", "-"});
  ip.write(commands);
  ip.closeWriteChannel();
  ip.waitForFinished(60000);
  files.appendLines(DirectRoutes::kDynamicRoutesFile, prefixes);
}

int dynamicRoutesLeft() {
  const QString routes = run(QStringLiteral("ip"), {"-4", "route", "show", "root", "10.77.0.0/16"});
  return routes.isEmpty() ? 0 : int(routes.split(QLatin1Char('\n')).size());
}

struct Sample {
  int sessions;
  int processes;
  double wallMs;
  double waitedMs;
  double childMs;
  QMap<QString, int> programs;
};

template <typename Task>
Sample measure(Task task, CountingRunner& counter, WaitCountingClock& clock) {
  counter.reset();
  clock.waitedMs = 0;
  QElapsedTimer wall;
  wall.start();
  bool done = false;
  std::exception_ptr error;
  [](Task task, bool& done, std::exception_ptr& error) -> QCoro::Task<void> {
    try {
      co_await task();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  }(std::move(task), done, error);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (error) std::rethrow_exception(error);
  return {counter.sessions, counter.count,   wall.nsecsElapsed() / 1e6,
          clock.waitedMs,   counter.childMs, counter.programs};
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
    beyond.push_back(s.wallMs - s.waitedMs);
    child.push_back(s.childMs);
  }
  std::printf(
      "%-6s processes %3.0f   wall %7.1f ms   beyond the waits %7.1f ms   in child processes %7.1f "
      "ms\n",
      what, median(processes), median(wall), median(beyond), median(child));
  std::printf("          %d x warm PowerShell started (its scripts are not processes)\n",
              samples.back().sessions);
  for (auto it = samples.back().programs.begin(); it != samples.back().programs.end(); ++it) {
    std::printf("         %2d x %s\n", it.value(), qPrintable(it.key()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: tunnel-cost TESTBED RUNS [ROUTES]\n");
    return 2;
  }
  const QString testbed = QString::fromLocal8Bit(argv[1]);
  const int runs = std::max(1, atoi(argv[2]));
  const int routes = argc == 4 ? std::max(0, atoi(argv[3])) : 0;
  QTemporaryDir local;
  qputenv("LOCALAPPDATA", local.path().toUtf8());
  qputenv("ProgramData", (local.path() + QStringLiteral("/ProgramData")).toUtf8());
  qputenv("WINSIM_STATE", local.filePath(QStringLiteral("winsim")).toUtf8());

  QtClock realClock;
  WaitCountingClock clock;
  QtProcessRunner real(realClock);
  CountingRunner counter(real);
  SystemEnvironment environment;
  PosixProtectedFolders protectedFolders(environment);
  PidfdProcessHandles processHandles;
  QNetworkAccessManager network;
  TunnelStack stack({counter, clock, environment, protectedFolders, processHandles, network,
                     Settings{}, QCoreApplication::applicationDirPath()});

  const QString serverKey = run(testbed, {"wg-server", "up", "tvc1", "51822", "198.19.82.1/24"});
  // The key pair, outside the measured operations.
  const QString privateKey = run(QStringLiteral("wg.exe"), {"genkey"});
  QProcess pub;
  pub.start(QStringLiteral("wg.exe"), {"pubkey"});
  pub.write((privateKey + QLatin1Char('\n')).toUtf8());
  pub.closeWriteChannel();
  pub.waitForFinished();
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
    int left = 0;
    for (int i = 0; i < runs; ++i) {
      starts.push_back(measure([&] { return stack.bridge().start(config); }, counter, clock));
      if (routes > 0) makeDynamicRoutes(stack.files(), routes);
      stops.push_back(measure([&] { return stack.bridge().stop(); }, counter, clock));
      left = std::max(left, dynamicRoutesLeft());
    }
    std::printf(
        "tunnel start and stop with the rule \".ir\", median of %d runs (stand-ins: one Python "
        "process each)\n",
        runs);
    report("start", starts);
    if (routes > 0) {
      std::printf("the stops each after a run with %d dynamic routes; most left by one: %d\n",
                  routes, left);
    }
    report("stop", stops);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    status = 1;
  }
  run(testbed, {"wg-server", "down", "tvc1"});
  return status;
}
