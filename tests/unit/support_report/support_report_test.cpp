/*
 * Runs SupportReport from gathering to the saved file, with a virtual clock, scripted processes
 * and a fake desktop shell, but with real files in a temporary folder. The fixture builds the home
 * page state and the gatherer's dependencies, and can plant recognisable values in the models, the
 * store, the steps and the log. Tests then start a report, advance the clock so that its waits
 * end, and look at the file, the snack texts and the revealed paths. Gatherer and report borrow
 * from the fixture, so they are made inside the test that uses them.
 */
#include "support_report/support_report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "account_situation.h"
#include "connection/connection_status.h"
#include "fake_process_runner.h"
#include "fake_protected_folders.h"
#include "run_files/diagnostic_log.h"
#include "store/store_keys.h"
#include "support_report/report_text.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo {
namespace {

using testing::FakeProcessRunner;
using testing::FakeProtectedFolders;
using testing::VirtualClock;
namespace keys = store_keys;

// The user's folders in the test's own, and the files shown there.
class FakeDesktopShell final : public DesktopShell {
 public:
  QString desktopFolder() const override { return desktop; }
  QString documentsFolder() const override { return documents; }
  bool revealFile(const QString& path) override {
    revealed << path;
    return true;
  }
  QString systemDescription() const override {
    return QStringLiteral("Windows 10 Pro 22H2 (build 19045.3803, x64)");
  }
  // The paths are handed out as they are set; nothing here creates the folders or checks that they
  // exist, so a test can name one that is absent.
  QString desktop;
  QString documents;
  QStringList revealed;
};

// Secrets the program holds, each a value a report must never show.
const QString kToken = QStringLiteral("tok_9f8e7d6c5b4a39281706f5e4d3c2b1a0");
const QString kSetupToken = QStringLiteral("setup-77aa88bb99cc00dd");
const QString kPrivateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
const QString kPublicKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");
const QString kPeerKey = QStringLiteral("HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=");
const QString kPresharedKey = QStringLiteral("FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=");
const QString kMobile = QStringLiteral("09121234567");
const QString kPin = QStringLiteral("4821");
const QString kCode = QStringLiteral("573916");
const QString kAccountKey = QStringLiteral("acct-5566778899");
const QString kPurchaseLink = QStringLiteral("https://site.example/tarvolo/app-buy?ref=pp-31337");
// The mask learns this value from the physical network's routes, so it is expected to be gone only
// in the test that supplies a network.
const QString kPublicGateway = QStringLiteral("203.0.113.77");
// Secrets whose values the program does not know: the shapes take them.
const QString kStrayKey = QStringLiteral("aGVsbG8gd29ybGQgdGhpcyBpcyBhIHRlc3Qga2V5IQ0=");
const QString kStrayMobile = QStringLiteral("+989351112233");
const QString kStrayLinkQuery = QStringLiteral("session=s3cr3t-query-value");

// Serves both as the configuration stored under kLastConfig and as the one that the restoreConfig
// dependency returns, so its three keys reach the gatherer by two ways.
QString config() {
  return QStringLiteral(
             "[Interface]\nPrivateKey = %1\nAddress = 10.66.0.2/32\nDNS = 10.66.0.1\n\n"
             "[Peer]\nPublicKey = %2\nPresharedKey = %3\nEndpoint = 198.51.100.9:51820\n"
             "AllowedIPs = 0.0.0.0/0\n")
      .arg(kPrivateKey, kPeerKey, kPresharedKey);
}

// The same list plants the values in the log and drives the search of the finished report, so a
// value added here is covered on both sides.
QStringList knownSecrets() {
  return {kToken,  kSetupToken, kPrivateKey, kPublicKey,  kPeerKey,      kPresharedKey,
          kMobile, kPin,        kCode,       kAccountKey, kPurchaseLink, kPublicGateway};
}

// The forms in which the program writes values: plain, percent-encoded, base64.
QStringList formsOf(const QString& secret) {
  // Base64 works on the UTF-8 bytes, once in the standard alphabet with padding and once in the
  // URL alphabet without. Forms may coincide: percent-encoding leaves "4821" as it is.
  const QByteArray bytes = secret.toUtf8();
  return {secret, QString::fromLatin1(QUrl::toPercentEncoding(secret)),
          QString::fromLatin1(bytes.toBase64()),
          QString::fromLatin1(
              bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))};
}

class SupportReportTest : public ::testing::Test {
 protected:
  SupportReportTest()
      : processes(clock, [this](const ProcessRequest& request) { return answer(request); }),
        files(folders),
        state(HomePageState::createState(models)) {
    state->attach();
    // A functor connected without a receiver object is called directly during the emit, so a snack
    // is in the list as soon as the signal has been sent.
    QObject::connect(state.get(), &HomePageState::snackRequested,
                     [this](const QString& text) { snacks << text; });
    shell->desktop = QDir(dir.path()).filePath(QStringLiteral("Desktop"));
    shell->documents = QDir(dir.path()).filePath(QStringLiteral("Documents"));
    // Both folders have to exist on disk, because the report is really written there; tests that
    // need one absent point the shell elsewhere.
    QDir().mkpath(shell->desktop);
    QDir().mkpath(shell->documents);
  }

  // Plays the external programs. sc.exe is matched by its bare name, wg.exe by its ending because
  // findTool returns a full path; any other program exits with code 1.
  std::optional<ProcessResult> answer(const ProcessRequest& request) {
    if (request.program == QLatin1String("sc.exe"))
      return FakeProcessRunner::exited(
          0,
          "SERVICE_NAME: WireGuardTunnel$Tarvolo\r\n        STATE              : 4  RUNNING\r\n");
    if (request.program.endsWith(QLatin1String("wg.exe"))) {
      // The handshake is put 12 seconds before the virtual time of the request, so the report can
      // be checked for "12 s ago" whatever the machine's clock says.
      const qint64 now =
          std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
      return FakeProcessRunner::exited(
          0, (kPeerKey + QStringLiteral("\t%1\n").arg(now - 12)).toUtf8());
    }
    return FakeProcessRunner::exited(1);
  }

  // The values stand in the order in which Dependencies declares its members. Several lambdas hold
  // this, so a gatherer built from them must not outlive the fixture. The network is null here;
  // the test about public addresses sets one.
  ReportGatherer::Dependencies gathererDependencies() {
    return {*state,
            steps,
            clock,
            processes,
            [](ReportSnapshot& s) {
              // The four forwarder figures differ from one another, so the expected line "queries
              // 120, answers 118, routes made 12, caps reached 1" would show a mix-up between
              // them.
              s.bypassRules = 3;
              s.dynamicRoutes = 12;
              s.forwarderRunning = true;
              s.forwarder = {120, 118, 12, 1};
            },
            [] { return std::optional<QString>(config()); },
            files,
            [](QString tool) -> QCoro::Task<std::optional<QString>> {
              // The tool name is taken by value, which gives the coroutine its own copy in its
              // frame; a reference could dangle once the coroutine is suspended.
              co_return QStringLiteral("C:\\Program Files\\WireGuard\\") + tool;
            },
            nullptr,
            shell,
            [this]() -> QCoro::Task<std::shared_ptr<LocalStore>> {
              // Opens the store in the same folder that fillWithSecrets writes to, so the gatherer
              // reads the values planted there.
              co_return testing::openTestStore(dir);
            },
            [] {
              // The setup token is put in no model and no store entry by this fixture, so this
              // list is how the gatherer learns of it.
              return QStringList{kToken, kSetupToken};
            }};
  }

  // A state holding every secret, also in the diagnostic log.
  void fillWithSecrets() {
    // The number goes into the sign-in model and into the input field, and the PIN into two
    // fields, so that a value is present in each place where the screen may hold it.
    models.signIn.mobile = kMobile;
    state->mobileInput->setText(kMobile);
    state->passwordInput->setText(kPin);
    state->codeInput->setText(kCode);
    state->pinInput->setText(kPin);
    models.metadata.purchaseLink = kPurchaseLink;
    models.signIn.signedIn = true;
    models.subscription.hasSub = true;
    models.subscription.subEnd = QStringLiteral("2027-02-01 10:00:00");
    // Follows the course of a connection: Connecting, then the choice of server, then Connected.
    // The report is later expected to show both the last phase and "de-1 (Germany)".
    models.connection.enter(ConnectionModel::Phase::Connecting, state->statusLine());
    models.connection.setServer(QStringLiteral("de-1"), QStringLiteral("Germany"));
    models.connection.enter(ConnectionModel::Phase::Connected, state->statusLine());
    steps.record(clock.now(), QStringLiteral("connect"), QStringLiteral("began"));
    // The preshared key is put inside a step's text, so masking has to cover the steps as well as
    // the log, while the words before the key must survive.
    steps.record(clock.now(), QStringLiteral("connect"),
                 QStringLiteral("attempt 1 with de-1 failed: stderr said ") + kPresharedKey);

    // The public key and the account key are set nowhere but in this store and the log, so the
    // mask must read them from the store to find them in the log.
    std::shared_ptr<LocalStore> store = testing::openTestStore(dir);
    testing::runTask(store->setString(keys::kToken, kToken));
    testing::runTask(store->setString(keys::kWgPrivateKey, kPrivateKey));
    testing::runTask(store->setString(keys::kWgPublicKey, kPublicKey));
    testing::runTask(store->setString(keys::kWgAccountKey, kAccountKey));
    testing::runTask(store->setString(keys::kLastConfig, config()));

    // Twelve values in four forms give 48 lines; the four lines added below bring the log to 52.
    QStringList lines;
    for (const QString& secret : knownSecrets()) {
      for (const QString& form : formsOf(secret)) lines << QStringLiteral("[t] saw ") + form;
    }
    // The unknown ones as a log would hold them: in plain text.
    lines << QStringLiteral("[t] key ") + kStrayKey << QStringLiteral("[t] number ") + kStrayMobile
          << QStringLiteral("[t] GET https://panel.example/api/x?") + kStrayLinkQuery
          << QStringLiteral("[t] route via ") + kPublicGateway;
    files.appendLines(DiagnosticLog::kFile, lines);
  }

  // Writes one report; the text of the file, or empty.
  QString writeOne(SupportReport& report) {
    // The task runs up to its first wait, and advancing the clock by ten virtual seconds lets the
    // remaining steps finish. A report that saved nothing has an empty lastPath and gives an empty
    // text.
    auto probe = testing::startTask(report.write());
    clock.advance(Milliseconds(10'000));
    EXPECT_TRUE(probe->done);
    if (report.lastPath().isEmpty()) return {};
    QFile file(report.lastPath());
    // EXPECT is used and not ASSERT, because GoogleTest's fatal checks return without a value and
    // so do not compile in a function that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
  }

  // Members are initialised in this order and destroyed in reverse: the clock has to come before
  // the processes that use it, the folders before the files, and the models before the state.
  QTemporaryDir dir;
  VirtualClock clock;
  FakeProcessRunner processes;
  FakeProtectedFolders folders;
  StateFiles files;
  ScreenModels models{QStringLiteral("https://site.example")};
  std::unique_ptr<HomePageState> state;
  QStringList snacks;  // as the screen was asked to show them
  ConnectionSteps steps;
  std::shared_ptr<FakeDesktopShell> shell = std::make_shared<FakeDesktopShell>();
};

TEST_F(SupportReportTest, TheReportHasEverySectionAndNoSecretInAnyForm) {
  // The values are planted before the report is started, so that the gatherer finds them both as
  // things to mask and as text in the log.
  fillWithSecrets();
  ReportGatherer gatherer(gathererDependencies());
  SupportReport report({*state, gatherer, clock, [this] { return shell; }});
  const QString text = writeOne(report);
  ASSERT_FALSE(text.isEmpty());

  for (const QString& title : report_text::kSectionTitles)
    EXPECT_TRUE(text.contains(report_text::titleLine(title))) << title.toStdString();
  for (const QString& secret : knownSecrets()) {
    if (secret == kPublicGateway) continue;  // known only through the network (below)
    for (const QString& form : formsOf(secret))
      EXPECT_FALSE(text.contains(form)) << "found " << form.toStdString();
  }
  // The bare digits 9351112233 are searched for as well, so a mask that took away just the +98
  // prefix would fail.
  for (const QString& stray :
       {kStrayKey, kStrayMobile, QStringLiteral("9351112233"), kStrayLinkQuery})
    EXPECT_FALSE(text.contains(stray)) << "found " << stray.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Mobile number: 09•••••••67")));
  EXPECT_TRUE(text.contains(QStringLiteral("09•••••••33")));  // the stray number, by its shape
  EXPECT_TRUE(text.contains(QStringLiteral("https://panel.example/api/x?[masked]")));
  // What support needs is still there.
  EXPECT_TRUE(text.contains(QStringLiteral("Phase: Connected")));
  EXPECT_TRUE(text.contains(QStringLiteral("Server in use: de-1 (Germany)")));
  EXPECT_TRUE(text.contains(QStringLiteral("Tunnel service: 4 RUNNING")));
  EXPECT_TRUE(text.contains(QStringLiteral("Last handshake: 12 s ago")));
  EXPECT_TRUE(
      text.contains(QStringLiteral("queries 120, answers 118, routes made 12, caps reached 1")));
  EXPECT_TRUE(text.contains(QStringLiteral("connect: attempt 1 with de-1 failed")));
  EXPECT_TRUE(text.contains(QStringLiteral("Windows 10 Pro 22H2")));
  // Comparing the whole list shows that the file was revealed exactly once, under the path that
  // the report gives as its own.
  EXPECT_EQ(shell->revealed, QStringList{report.lastPath()});
}

// The physical network's public address is taken out wherever it shows.
class PublicRouteNetwork final : public PhysicalNetwork {
 public:
  // One default route goes through a public address and one through a private one, so a single
  // report shows that the first is masked and the second kept.
  QList<DefaultRouteRow> defaultRoutes() override {
    return {{4, kPublicGateway, 7, QStringLiteral("Ethernet"), 25},
            {4, QStringLiteral("192.168.1.1"), 9, QStringLiteral("Wi-Fi"), 50}};
  }
  QStringList dnsServers(const QList<int>&) override { return {QStringLiteral("192.168.1.1")}; }
  bool notifyChanges(std::function<void()>) override { return false; }
};

TEST_F(SupportReportTest, ThePhysicalNetworksPublicAddressIsMaskedPrivateOnesStay) {
  fillWithSecrets();
  ReportGatherer::Dependencies deps = gathererDependencies();
  // The network has to be set before the dependencies are moved into the gatherer.
  deps.network = std::make_shared<PublicRouteNetwork>();
  ReportGatherer gatherer(std::move(deps));
  SupportReport report({*state, gatherer, clock, [this] { return shell; }});
  const QString text = writeOne(report);
  // fillWithSecrets wrote the gateway to the log in all four forms, so this covers the log as well
  // as the line about the route.
  for (const QString& form : formsOf(kPublicGateway)) EXPECT_FALSE(text.contains(form));
  EXPECT_TRUE(text.contains(QStringLiteral("IPv4 via [masked] on Ethernet")));
  EXPECT_TRUE(text.contains(QStringLiteral("IPv4 via 192.168.1.1 on Wi-Fi")));
}

TEST_F(SupportReportTest, TheDesktopElseDocumentsAndTheSnackSaysWhere) {
  struct Case {
    const char* name;
    bool desktop;
    bool documents;
    bool shellKnown;
    QString text;  // the snack's line, up to the file's name
  };
  const QString savedTitle = QStringLiteral("گزارش عیب‌یابی ذخیره شد");
  const QString notSavedTitle = QStringLiteral("گزارش عیب‌یابی ذخیره نشد");
  for (const Case& c : {
           Case{"desktop", true, true, true, QStringLiteral("روی دسکتاپ: ")},
           Case{"documents", false, true, true, QStringLiteral("در پوشه اسناد: ")},
           Case{"neither", false, false, true, QStringLiteral("پوشه دسکتاپ یا اسناد پیدا نشد.")},
           Case{"no shell yet", true, true, false,
                QStringLiteral("پوشه دسکتاپ یا اسناد پیدا نشد.")},
       }) {
    SCOPED_TRACE(c.name);
    // A new shell for each case keeps its revealed list free of paths from the cases before.
    auto fake = std::make_shared<FakeDesktopShell>();
    // The two folders are taken away in different ways: the Desktop by a path that does not exist,
    // Documents by an empty string.
    fake->desktop = c.desktop ? shell->desktop : QDir(dir.path()).filePath(QStringLiteral("gone"));
    fake->documents = c.documents ? shell->documents : QString();
    ReportGatherer gatherer(gathererDependencies());
    // The shell is asked for through a function, which may return null. The folders of that case
    // exist, yet the outcome must read the same as when neither is found.
    SupportReport report({*state, gatherer, clock, [&] {
                            return c.shellKnown ? std::shared_ptr<DesktopShell>(fake) : nullptr;
                          }});
    snacks.clear();
    writeOne(report);
    // A text that ends in ": " expects a file name after it, so the table needs no separate field
    // for success.
    const bool saved = c.text.endsWith(QStringLiteral(": "));
    ASSERT_EQ(snacks.size(), 1);
    const QString head = (saved ? savedTitle : notSavedTitle) + QStringLiteral(" — ") + c.text;
    EXPECT_TRUE(snacks[0].startsWith(head)) << snacks[0].toStdString();
    // The outcome is told by the snack alone; the status line stays idle whether the report was
    // saved or not.
    EXPECT_EQ(state->status(), StatusLine::kIdle);
    if (saved) {
      const QString name = QFileInfo(report.lastPath()).fileName();
      EXPECT_EQ(snacks[0], head + name);
      EXPECT_TRUE(name.startsWith(QStringLiteral("tarvolo-report-")));
      // lastPath uses the platform's separators, so the expected folder is converted before the
      // two are compared.
      EXPECT_TRUE(report.lastPath().startsWith(
          QDir::toNativeSeparators(c.desktop ? shell->desktop : shell->documents)));
      EXPECT_EQ(fake->revealed, QStringList{report.lastPath()});
    } else {
      EXPECT_TRUE(fake->revealed.isEmpty());
    }
    // Both folders are emptied and made again, so a report saved in one case cannot be in the way
    // of the next.
    QDir(shell->desktop).removeRecursively();
    QDir(shell->documents).removeRecursively();
    QDir().mkpath(shell->desktop);
    QDir().mkpath(shell->documents);
  }
}

TEST_F(SupportReportTest, ASecondPressWhileOneIsWrittenDoesNothing) {
  // Each process takes 800 virtual milliseconds, which keeps the first report in progress while
  // the other two presses arrive.
  processes.runsFor = [](const ProcessRequest&) { return Milliseconds(800); };
  ReportGatherer gatherer(gathererDependencies());
  SupportReport report({*state, gatherer, clock, [this] { return shell; }});
  report.start();
  EXPECT_TRUE(report.writing());
  report.start();
  report.start();
  clock.advance(Milliseconds(10'000));
  EXPECT_FALSE(report.writing());
  EXPECT_EQ(QDir(shell->desktop).entryList(QDir::Files | QDir::Hidden).size(), 1);
  // A single sc.exe request shows that the ignored presses did not even begin to gather; one file
  // alone would not prove that.
  const auto queries = std::count_if(processes.requests.begin(), processes.requests.end(),
                                     [](const ProcessRequest& r) { return r.program == "sc.exe"; });
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(shell->revealed.size(), 1);
  // Once it is written, the next press makes another.
  report.start();
  clock.advance(Milliseconds(10'000));
  // ReportFile refuses a name that is taken, so two files also show that the second report got a
  // name of its own.
  EXPECT_EQ(QDir(shell->desktop).entryList(QDir::Files).size(), 2);
}

TEST_F(SupportReportTest, AServiceQueryThatHangsEndsAtTheReportsOwnLimit) {
  // sc.exe does not finish here, while other programs are answered as usual, so a timeout in the
  // report can come only from the service query.
  FakeProcessRunner hanging(clock, [this](const ProcessRequest& request) {
    if (request.program == QLatin1String("sc.exe")) return FakeProcessRunner::hang();
    return answer(request);
  });
  ReportGatherer::Dependencies deps = gathererDependencies();
  // The dependencies are listed again member by member, in their declared order, with the hanging
  // runner in the place of the fixture's own.
  ReportGatherer gatherer({deps.state, deps.steps, deps.clock, hanging, deps.tunnelFigures,
                           deps.restoreConfig, deps.adminFiles, deps.findTool, deps.network,
                           deps.shell, deps.openStore, deps.sessionSecrets});
  SupportReport report({*state, gatherer, clock, [this] { return shell; }});
  auto probe = testing::startTask(report.write());
  // One millisecond before the step's limit the report must still be waiting; the next advance
  // passes the limit and leaves time for the rest.
  clock.advance(ReportGatherer::kStepLimit - Milliseconds(1));
  EXPECT_FALSE(probe->done);
  clock.advance(Milliseconds(10'000));
  ASSERT_TRUE(probe->done);
  QFile file(report.lastPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The timeout becomes a line of the report and does not stop it: the file is still written, with
  // the reason where the service's state would be.
  EXPECT_TRUE(QString::fromUtf8(file.readAll())
                  .contains(QStringLiteral("Tunnel service: sc.exe query did not answer in time")));
}

TEST_F(SupportReportTest, AFullDiskSaysSoAndLeavesNoFile) {
  ReportGatherer gatherer(gathererDependencies());
  // The last argument replaces the write step. It writes half of the content and returns false,
  // which the report must turn into the message about free space.
  SupportReport report({*state, gatherer, clock, [this] { return shell; },
                        [](UserFolder::NewFile& file, const QByteArray& content) {
                          file.write(content.left(content.size() / 2));
                          return false;  // ENOSPC on the way
                        }});
  writeOne(report);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_TRUE(snacks[0].endsWith(QStringLiteral("جای خالی دسکتاپ کافی نیست.")));
  // Hidden files are listed too, so a temporary file left behind by the failed write would be
  // seen.
  EXPECT_TRUE(QDir(shell->desktop).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(shell->revealed.isEmpty());
}

// The report is about the failure shown: the card keeps the failure's pair
// and its mark (and with it the report's link), and the outcome goes to the
// snack.
TEST_F(SupportReportTest, AReportAfterAFailureLeavesTheFailuresPair) {
  const StatusPair failed{QStringLiteral("اتصال ناموفق"), QStringLiteral("مسیر اتصال پیدا نشد")};
  // The second argument marks the pair as a failure; failureShown is checked at the end to see
  // that the mark outlived the report.
  state->statusLine().show(failed, true);
  ReportGatherer gatherer(gathererDependencies());
  SupportReport report({*state, gatherer, clock, [this] { return shell; }});
  EXPECT_FALSE(writeOne(report).isEmpty());
  EXPECT_EQ(state->status(), failed);
  EXPECT_TRUE(state->failureShown());
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_TRUE(snacks[0].startsWith(QStringLiteral("گزارش عیب‌یابی ذخیره شد")));
}

}  // namespace
}  // namespace tarvolo
