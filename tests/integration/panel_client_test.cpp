// The panel client against the development panel over real HTTPS on
// loopback: the classification of answers, time-outs on an injected clock,
// certificate trust, the request as the panel receives it, and the app
// metadata.
#include "panel/panel_client.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>

#include "account/app_metadata.h"
#include "account_situation.h"
#include "connection_phase.h"
#include "dev_panel.h"
#include "failure_text.h"
#include "platform/failure.h"
#include "platform/qt/qt_clock.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using Json = PanelClient::Json;

// The members are built in the order they are declared and destroyed in reverse, so client goes
// before the network, clock and settings it was built from. Keep it last when adding members.
class PanelClientTest : public ::testing::Test {
 protected:
  // When the address is empty, ASSERT_FALSE leaves SetUp at once with client still null.
  // GoogleTest then skips the test body, so no test uses the null pointer.
  void SetUp() override {
    ASSERT_FALSE(panel().url.isEmpty()) << "the development panel did not start";
    settings.panelBaseUrl = panel().url;
    settings.siteBaseUrl = QStringLiteral("https://site.example");
    // The panel's certificate is accepted because of this CA file. A later test clears the field
    // and expects the same kind of request to throw.
    settings.trustedCaFile = panel().ca;
    client = std::make_unique<PanelClient>(network, clock, settings);
    runTask(client->post(QStringLiteral("/__test/reset"), Json::object()));
  }
  // Tells the panel how to answer later requests to one path. It has to be called before the
  // request it is meant for, and it goes through the client under test itself.
  void fault(Json request) {
    runTask(client->post(QStringLiteral("/__test/fault"), std::move(request)));
  }
  // Runs a post to its end and returns the text of what it threw. The call inside is qualified
  // because this member hides the namespace function of the same name.
  QString failureOf(const char* path) {
    return tarvolo::testing::failureOf(
        [&] { runTask(client->post(QString::fromLatin1(path), Json::object())); });
  }

  QNetworkAccessManager network;
  QtClock clock;
  Settings settings;
  std::unique_ptr<PanelClient> client;
};

TEST_F(PanelClientTest, ClassifiesEveryKindOfAnswer) {
  // The first answer pairs status 500 with "ok" true, and the second pairs 429 with "ok" false.
  // Both must come back as values: neither the HTTP status nor a refusal by the panel makes post
  // throw, so callers have to look at "ok" themselves.
  fault({{"path", "/api/app-login"},
         {"kind", "json"},
         {"status", 500},
         {"body", {{"ok", true}, {"x", 1}}}});
  fault({{"path", "/api/app-auth-start"},
         {"kind", "json"},
         {"status", 429},
         {"body", {{"ok", false}, {"error", "rate_limited"}, {"message", "صبر کنید"}}}});
  const Json accepted = runTask(client->post(QStringLiteral("/api/app-login"), Json::object()));
  EXPECT_EQ(accepted, Json({{"ok", true}, {"x", 1}}));
  const Json refused = runTask(client->post(QStringLiteral("/api/app-auth-start"), Json::object()));
  EXPECT_EQ(refused["error"], "rate_limited");
  EXPECT_EQ(refused["message"], "صبر کنید");

  // These four answers hold no JSON object, and each must end in an exception. Its text tells the
  // cases apart: an empty body has its own message, HTML fails in parsing, and an array parses but
  // has the wrong type.
  fault({{"path", "/api/app-verify-empty"}, {"kind", "empty"}});
  fault({{"path", "/api/app-html"}, {"kind", "html"}, {"status", 502}});
  fault({{"path", "/api/app-array"}, {"kind", "array"}});
  fault({{"path", "/api/app-dropped"}, {"kind", "drop"}});
  EXPECT_EQ(failureOf("/api/app-verify-empty"), QStringLiteral("پاسخ پنل خالی است."));
  // The wording for a dropped connection is left open. The test only rules out a parse failure and
  // a request that ended without any failure, and prints the text if either happens.
  const QString dropped = failureOf("/api/app-dropped");
  EXPECT_FALSE(dropped.startsWith(QStringLiteral("format error")) ||
               dropped == QStringLiteral("(no failure)"))
      << dropped.toStdString();
  // The HTML page comes with status 502, yet the failure reported is the format error of its body
  // and not the status.
  EXPECT_TRUE(failureOf("/api/app-html").startsWith(QStringLiteral("format error")));
  EXPECT_TRUE(failureOf("/api/app-array").startsWith(QStringLiteral("type error")));
}

TEST_F(PanelClientTest, ServerFaultsAreRewrittenButKeepTheirOk) {
  // Status 500 alone cannot be what causes the rewriting, since ClassifiesEveryKindOfAnswer gets a
  // 500 answer through unchanged. The rewritten answer is still returned as a value, so a caller
  // reads "ok", "error" and "message" as with an ordinary refusal.
  fault({{"path", "/api/app-set-pin"}, {"kind", "server_fault"}, {"status", 500}});
  const Json answer = runTask(client->post(QStringLiteral("/api/app-set-pin"), Json::object()));
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "temporary_server_error");
  EXPECT_EQ(answer["message"], "ارتباط موقت با سرور برقرار نشد. چند لحظه بعد دوباره تلاش کنید.");
}

TEST_F(PanelClientTest, RequestArrivesWithItsHeadersAndBodyInOrder) {
  fault({{"path", "/api/wireguard-config"}, {"kind", "json"}, {"body", {{"ok", true}}}});
  // The keys are put in an order that is not alphabetical: sorted, "public_key" would come first
  // and "token" third. The comparison below therefore fails if Json stops keeping insertion order.
  // The token's "+", "/" and "=" would show up any escaping in the body or the header.
  Json body = Json::object();
  body["token"] = "t+/=";
  body["public_key"] = "k";
  body["validate_only"] = true;
  body["selected_server"] = "auto";
  runTask(client->post(QStringLiteral("/api/wireguard-config"), body, QStringLiteral("t+/=")));

  // The recorded request is fetched with a plain GET outside the client, so this request needs the
  // panel's CA added to its own TLS settings.
  QNetworkRequest request(
      QUrl(panel().url + QStringLiteral("/__test/last?path=/api/wireguard-config")));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromPath(panel().ca));
  request.setSslConfiguration(tls);
  // get() returns at once and the reply finishes from the event loop, so connecting the signal
  // afterwards is early enough. The local loop blocks the test until then.
  QNetworkReply* reply = network.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const Json seen = Json::parse(reply->readAll().toStdString());
  reply->deleteLater();
  // "body" is the request text as one string, so the comparison covers key order, spacing and the
  // unquoted true, not just equal values.
  EXPECT_EQ(seen["body"],
            R"({"token":"t+/=","public_key":"k","validate_only":true,"selected_server":"auto"})");
  // The headers come as pairs of name and value. The map drops their order and keeps the last of
  // any duplicates, so order is left to HeadersGoOutInTheirOrder. A missing header reads as an
  // empty string and fails its check.
  std::map<std::string, std::string> headers;
  for (const auto& header : seen["headers"]) headers[header[0]] = header[1];
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["X-TVL-App-Version"], TARVOLO_VERSION);
  EXPECT_EQ(headers["X-TVL-Platform"], "windows");
  EXPECT_EQ(headers["Authorization"], "Bearer t+/=");
}

TEST_F(PanelClientTest, ASlowPanelTimesOutOnTheClock) {
  // Only slowClient runs on the virtual clock. The fault below is still posted through the
  // fixture's client, whose clock is the real one.
  VirtualClock virtualClock;
  PanelClient slowClient(network, virtualClock, settings);
  fault(
      {{"path", "/api/app-login"}, {"delay_ms", 3000}, {"kind", "json"}, {"body", {{"ok", true}}}});
  auto probe = startTask(slowClient.post(QStringLiteral("/api/app-login"), Json::object()));
  // Lets the request get under way for at most 200 ms of real time, during which virtual time
  // stands still. The panel's delay of 3000 ms is far longer than this and the next wait together,
  // so the answer cannot arrive first.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  // Checks the limit to the millisecond: at 17999 the request must still be pending, and one more
  // millisecond makes 18000, where it must fail.
  virtualClock.advance(Milliseconds(17999));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(probe->done);
  virtualClock.advance(Milliseconds(1));
  waitFor(probe);
  // get() rethrows what ended the task, which failureOf turns into text.
  const QString failure = tarvolo::testing::failureOf([&] { probe->get(); });
  EXPECT_TRUE(failure.startsWith(QStringLiteral("time-out"))) << failure.toStdString();
}

TEST_F(PanelClientTest, UntrustedCertificateAndRefusedConnectionAreTransportFailures) {
  Settings untrusted = settings;
  untrusted.trustedCaFile.clear();
  QNetworkAccessManager fresh;  // no connection left open by the trusting client
  PanelClient distrustful(fresh, clock, untrusted);
  EXPECT_THROW(runTask(distrustful.post(QStringLiteral("/api/app-login"), Json::object())),
               Failure);

  // Listening and closing again yields a port number on which nobody listens. The port has to be
  // read before close(), because a closed server reports port 0.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  // This copy keeps the trusted CA file, so the failure cannot be blamed on the certificate.
  Settings nowhere = settings;
  nowhere.panelBaseUrl = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  PanelClient refused(network, clock, nowhere);
  EXPECT_THROW(runTask(refused.post(QStringLiteral("/api/app-login"), Json::object())), Failure);
}

TEST_F(PanelClientTest, HeadersGoOutInTheirOrder) {
  // A bare TLS server with the panel's certificate reads the request as sent.
  QSslServer server;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // The server's certificate and key are looked up in the folder of the CA file. If the
  // certificate file yields nothing, value(0) gives a null certificate instead of reading past the
  // end of the list.
  const QString folder = QFileInfo(panel().ca).absolutePath();
  tls.setLocalCertificate(
      QSslCertificate::fromPath(folder + QStringLiteral("/server.pem")).value(0));
  QFile keyFile(folder + QStringLiteral("/server.key"));
  ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
  // QSslKey does not find out the algorithm by itself, so this line has to change if the key stops
  // being an elliptic curve one.
  tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
  server.setSslConfiguration(tls);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QByteArray head;
  QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    // The request may arrive in several pieces, so they are gathered until the blank line that
    // ends the headers. Only then is the answer sent; its Content-Length of 11 is the length of
    // {"ok":true} and must change with that body.
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, &head] {
      head += socket->readAll();
      if (head.contains("\r\n\r\n")) {
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
            "Connection: close\r\n\r\n{\"ok\":true}");
        socket->disconnectFromHost();
      }
    });
  });
  Settings direct = settings;
  direct.panelBaseUrl = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
  QNetworkAccessManager fresh;
  // This local client hides the fixture's member, so the post goes to the bare server and not to
  // the panel.
  PanelClient client(fresh, clock, direct);
  runTask(client.post(QStringLiteral("/api/app-activate-trial"), {{"token", "t"}},
                      QStringLiteral("t")));
  // Headers that Qt adds by itself, such as Host, are filtered out, which leaves the relative
  // order of the client's own. Splitting at "\n" leaves a "\r" on each line, which trimmed()
  // removes. The request line has no colon and matches none of the names.
  QStringList ours;
  for (const QByteArray& line : head.split('\n')) {
    const QByteArray name = line.left(line.indexOf(':')).trimmed();
    if (name == "Content-Type" || name.startsWith("X-TVL") || name == "Authorization")
      ours << QString::fromLatin1(line.trimmed());
  }
  EXPECT_EQ(ours,
            QStringList({"Content-Type: application/json", "X-TVL-App-Version: " TARVOLO_VERSION,
                         "X-TVL-Platform: windows", "Authorization: Bearer t"}));
}

// Takes the place of the real launcher: it notes the address and reports success. The body never
// suspends, so the address is in the list as soon as open() has been called.
class NoBrowser final : public UrlLauncher {
 public:
  QCoro::Task<bool> open(QUrl url) override {
    opened << url;
    co_return true;
  }
  QList<QUrl> opened;
};

TEST_F(PanelClientTest, MetadataIsAppliedOrTheOfflineStatusShown) {
  ScreenModels models{settings.siteBaseUrl};
  auto state = HomePageState::createState(models);
  // The state must be attached for answers to reach it. The end of this test detaches it and
  // expects meta() to leave it alone.
  state->attach();
  NoBrowser browser;
  AccountSession session(models.signIn);
  AppMetadata metadata(*state, models.metadata, session, *client, browser, settings.siteBaseUrl);
  runTask(client->post(QStringLiteral("/__test/meta"),
                       {{"notice", {{"enabled", true}, {"body", "سرویس بروز شد"}}},
                        {"update", {{"latest_version", "1.2.0"}, {"download_url", "/dl"}}}}));
  // Offline is switched on first, so the check that it is off afterwards proves that a good answer
  // clears it.
  setOffline(*state, true);
  runTask(metadata.meta());
  EXPECT_TRUE(state->metadata().noticeEnabled);
  EXPECT_EQ(state->metadata().noticeBody, QStringLiteral("سرویس بروز شد"));
  EXPECT_TRUE(state->metadata().updateAvailable);
  // The panel sent only "/dl", which is joined to the site address and not to the panel's.
  EXPECT_EQ(state->metadata().downloadUrl, QStringLiteral("https://site.example/dl"));
  EXPECT_FALSE(state->offline());

  // The HTML answer makes post fail, and meta() has to absorb that failure, since nothing here
  // would catch it. No token is set yet, so the general offline text appears.
  fault({{"path", "/api/app-meta"}, {"kind", "html"}});
  runTask(metadata.meta());
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(state->statusTitle(), QStringLiteral("اینترنت فعال نیست"));
  EXPECT_EQ(state->statusText(), QStringLiteral("اتصال اینترنت را بررسی کنید."));

  // An answer with "ok" false changes nothing on screen and clears offline.
  fault({{"path", "/api/app-meta"},
         {"kind", "json"},
         {"body", {{"ok", false}, {"app", {{"notice", {{"enabled", false}}}}}}}});
  runTask(metadata.meta());
  EXPECT_FALSE(state->offline());
  EXPECT_TRUE(state->metadata().noticeEnabled);

  // Every offline status pair, by account.
  struct Case {
    const char* token;
    bool hasSub;
    const char* source;
    const char* title;
    const char* text;
  };
  // With a subscription, its source chooses the title. Without one the title stays the same and
  // the token chooses the text: the first and last rows differ only there.
  const Case cases[] = {
      {"", false, "", "اینترنت فعال نیست", "اتصال اینترنت را بررسی کنید."},
      {"t", true, "trial", "اشتراک تست فعال است",
       "حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."},
      {"t", true, "paid", "اشتراک فعال است",
       "حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."},
      {"t", false, "", "اینترنت فعال نیست", "برای بروزرسانی وضعیت اشتراک، اینترنت را بررسی کنید."},
  };
  // An array fails by its type where the HTML above failed by its format, and both must lead to
  // the offline status. This one fault has to serve every pass of the loop.
  fault({{"path", "/api/app-meta"}, {"kind", "array"}});
  for (const Case& c : cases) {
    session.setToken(QString::fromUtf8(c.token));
    models.subscription.hasSub = c.hasSub;
    models.subscription.subSource = QString::fromUtf8(c.source);
    runTask(metadata.meta());
    EXPECT_EQ(state->statusTitle(), QString::fromUtf8(c.title)) << c.title;
    EXPECT_EQ(state->statusText(), QString::fromUtf8(c.text)) << c.text;
  }
  // A late failure after the screen is gone changes nothing.
  state->detach();
  // The last case left an offline title and the offline flag behind. Both are overwritten here,
  // after detaching, so that any write by the failing meta() would be seen.
  showStatus(*state, QStringLiteral("before"), state->statusText());
  setOffline(*state, false);
  runTask(metadata.meta());
  EXPECT_EQ(state->statusTitle(), QStringLiteral("before"));
  EXPECT_FALSE(state->offline());

  // A page path gets "/tarvolo/" put between the site address and itself, unlike the download
  // address above. The size is asserted first because opened[0] on an empty list would be out of
  // range.
  metadata.open(QStringLiteral("apps/win"));
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://site.example/tarvolo/apps/win")));
}

}  // namespace
}  // namespace tarvolo::testing
