// tarvolo-dnsfwd: the client's DNS bypass forwarder on its own, for
// benchmarks and black-box tests.
//
//   tarvolo-dnsfwd --rule RULE [--rule RULE ...] --upstream ADDRESS [--upstream ADDRESS ...]
//                  [--routes-log FILE] [--route-delay-ms N]
//
// Binds 127.0.0.1:53 (UDP and TCP) and prints "ready" once both are bound.
// Instead of making routes, each batch of new prefixes is appended to FILE
// as one line (prefixes joined by ","), after waiting N milliseconds as a
// route process would. Runs until SIGTERM or SIGINT, then exits with 0.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "platform/failure.h"
#include "platform/qt/qt_clock.h"
#include "split_tunnel/dynamic_prefixes.h"
#include "split_tunnel/forwarder/dns_forwarder.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

int usage() {
  std::fprintf(stderr,
               "usage: tarvolo-dnsfwd --rule RULE [--rule RULE ...] --upstream ADDRESS [--upstream "
               "ADDRESS ...]\n"
               "                      [--routes-log FILE] [--route-delay-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's own event dispatcher: lighter per socket than the GLib one.
  qputenv("QT_NO_GLIB", "1");
  QCoreApplication application(argc, argv);
  using namespace tarvolo;

  QStringList rules, upstreams;
  QString routesLog;
  int routeDelayMs = 0;
  const QStringList args = application.arguments().mid(1);
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (i + 1 >= args.size()) return usage();
    const QString value = args[++i];
    if (arg == QLatin1String("--rule")) {
      rules << value;
    } else if (arg == QLatin1String("--upstream")) {
      upstreams << value;
    } else if (arg == QLatin1String("--routes-log")) {
      routesLog = value;
    } else if (arg == QLatin1String("--route-delay-ms")) {
      bool ok = false;
      routeDelayMs = value.toInt(&ok);
      if (!ok || routeDelayMs < 0) return usage();
    } else {
      return usage();
    }
  }
  if (rules.isEmpty() || upstreams.isEmpty()) return usage();

  QtClock clock;
  DynamicPrefixes prefixes;
  DnsForwarder::Options options;
  options.rules = BypassRuleSet::parse(rules);
  options.upstreamServers = upstreams;
  options.onAddresses = [&](QString, QList<IpAddress> addresses) -> QCoro::Task<void> {
    return prefixes.add(std::move(addresses), [&](QStringList batch) -> QCoro::Task<void> {
      return [](Clock& clock, QString log, int delay, QStringList batch) -> QCoro::Task<void> {
        co_await clock.sleep(Milliseconds(delay));
        if (log.isEmpty()) co_return;
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) throw Failure(file.errorString());
        file.write(batch.join(QLatin1Char(',')).toUtf8() + '\n');
      }(clock, routesLog, routeDelayMs, std::move(batch));
    });
  };
  DnsForwarder forwarder(clock, std::move(options));
  try {
    forwarder.start();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }

  if (::pipe2(signalPipe, O_CLOEXEC) != 0) return 1;
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &application, [&] {
    forwarder.stop();
    QCoreApplication::quit();
  });
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::printf("ready\n");
  std::fflush(stdout);
  return application.exec();
}
