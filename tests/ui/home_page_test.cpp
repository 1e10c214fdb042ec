// The screen on the offscreen platform: texts from the state, updates,
// right-to-left geometry, and a picture of the first screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>

#include "account/home_page_state.h"
#include "account/screen_actions.h"
#include "screens/screen_resources.h"

namespace tarvolo {
namespace {

class HomePageView : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool fonts = [] {
      QQuickStyle::setStyle(QStringLiteral("Basic"));
      return registerScreenFonts();
    }();
    ASSERT_TRUE(fonts) << "the embedded fonts could not be loaded";
    state = HomePageState::createState(QStringLiteral("https://site.example"));
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(440, 860);
    view.setInitialProperties(
        {{QStringLiteral("home"), QVariant::fromValue<QObject*>(state.get())}});
    view.setSource(rootViewSource());
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    state->attach();
    view.show();
  }

  QQuickItem* item(const char* name) {
    auto* found = view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* name) { return item(name)->property("text").toString(); }
  QRectF onScreen(const char* name) {
    QQuickItem* it = item(name);
    return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
  }

  std::unique_ptr<HomePageState> state;
  QQuickView view;
};

TEST_F(HomePageView, HeaderAndStatusShowTheirTexts) {
  EXPECT_EQ(text("productName"), QStringLiteral("Tarvolo"));
  EXPECT_EQ(text("tagline"), QStringLiteral("FAST GAMING TUNNEL"));
  EXPECT_EQ(text("versionText"), QStringLiteral("v1.1.29"));
  EXPECT_EQ(text("statusTitle"), QStringLiteral("آماده اتصال"));
  EXPECT_EQ(text("statusText"), QStringLiteral("برای شروع وارد شوید."));
  EXPECT_EQ(item("productName")->property("font").value<QFont>().family(),
            QStringLiteral("Vazirmatn"));
}

TEST_F(HomePageView, FollowsTheStateOnlyWhileAttached) {
  state->update([](HomePageState& s) {
    s.statusTitle = QStringLiteral("متصل");
    s.statusText = QStringLiteral("اتصال برقرار است.");
  });
  EXPECT_EQ(text("statusTitle"), QStringLiteral("متصل"));
  EXPECT_EQ(text("statusText"), QStringLiteral("اتصال برقرار است."));
  state->detach();
  state->update([](HomePageState& s) { s.statusTitle = QStringLiteral("دیر"); });
  EXPECT_EQ(text("statusTitle"), QStringLiteral("متصل"));
}

TEST_F(HomePageView, IsLaidOutRightToLeft) {
  const QRectF logo = onScreen("logoFrame");
  const QRectF name = onScreen("productName");
  const QRectF badge = onScreen("versionBadge");
  EXPECT_GT(logo.left(), name.left());  // the logo starts the row at the right
  EXPECT_NEAR(logo.right(), 440 - 16, 1.0);
  EXPECT_LT(badge.right(), name.left() + 1);  // the badge ends it at the left
  EXPECT_NEAR(badge.left(), 16, 1.0);
  EXPECT_GT(item("statusTitle")->property("effectiveHorizontalAlignment").toInt(), 0);
  EXPECT_EQ(item("statusTitle")->property("effectiveHorizontalAlignment").toInt(),
            int(Qt::AlignRight));
}

// Records what the screen asks for.
class RecordedActions final : public ScreenActions {
 public:
  void login() override { calls << QStringLiteral("login"); }
  void startAuth(bool reset) override { calls << QStringLiteral("startAuth %1").arg(reset); }
  void changeNumber() override { calls << QStringLiteral("changeNumber"); }
  void logout() override { calls << QStringLiteral("logout"); }
  void activateTrial() override { calls << QStringLiteral("activateTrial"); }
  void connect() override { calls << QStringLiteral("connect"); }
  void disconnect() override { calls << QStringLiteral("disconnect"); }
  void selectServer(const QString& id) override { calls << QStringLiteral("selectServer ") + id; }
  void selectMode(const QString& mode) override { calls << QStringLiteral("selectMode ") + mode; }
  void openPurchasePage() override { calls << QStringLiteral("openPurchasePage"); }
  void openDownloadPage() override { calls << QStringLiteral("openDownloadPage"); }
  QStringList calls;
};

TEST_F(HomePageView, TheScreenKnowsTheStateByItsTypeAndCannotWriteIt) {
  QObject* root = view.rootObject();
  const QMetaProperty home =
      root->metaObject()->property(root->metaObject()->indexOfProperty("home"));
  EXPECT_EQ(home.metaType(), QMetaType::fromType<HomePageState*>());

  for (const char* write :
       {"home.busy = true", "home.statusTitle = 'x'", "home.selectedServer = 's2'",
        "home.quotaPercent = 50", "home.mobileInput = null"}) {
    QQmlExpression expression(view.rootContext(), root, QString::fromLatin1(write));
    expression.evaluate();
    EXPECT_TRUE(expression.hasError()) << write;
  }
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->statusTitle, QStringLiteral("آماده اتصال"));
  EXPECT_EQ(state->selectedServer, QStringLiteral("auto"));
  EXPECT_EQ(state->quotaPercent, 0.0);

  // The inputs are the one thing the screen edits.
  QQmlExpression typing(view.rootContext(), root,
                        QStringLiteral("home.mobileInput.text = '09121234567'"));
  typing.evaluate();
  EXPECT_FALSE(typing.hasError()) << typing.error().toString().toStdString();
  EXPECT_EQ(state->mobileInput->text(), QStringLiteral("09121234567"));

  QQmlComponent made(view.engine());
  made.setData("import Tarvolo.Screens\nHomePageState {}", QUrl());
  EXPECT_TRUE(made.isError());
}

TEST_F(HomePageView, TheScreensActionsReachTheApplication) {
  const char* script =
      "home.login(); home.startAuth(true); home.changeNumber(); home.logout(); "
      "home.activateTrial();"
      "home.connectTunnel(); home.disconnectTunnel(); home.selectServer('s2'); "
      "home.selectMode('udp');"
      "home.openPurchasePage(); home.openDownloadPage()";
  QQmlExpression before(view.rootContext(), view.rootObject(), QString::fromLatin1(script));
  before.evaluate();  // nothing is wired yet: the actions do nothing
  EXPECT_FALSE(before.hasError()) << before.error().toString().toStdString();

  RecordedActions actions;
  state->setActions(&actions);
  QQmlExpression after(view.rootContext(), view.rootObject(), QString::fromLatin1(script));
  after.evaluate();
  state->setActions(nullptr);
  EXPECT_EQ(actions.calls, QStringList({"login", "startAuth 1", "changeNumber", "logout",
                                        "activateTrial", "connect", "disconnect", "selectServer s2",
                                        "selectMode udp", "openPurchasePage", "openDownloadPage"}));
}

TEST_F(HomePageView, PictureOfTheFirstScreen) {
  const QImage picture = view.grabWindow();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(440, 860) * view.devicePixelRatio());
  EXPECT_EQ(picture.pixelColor(5, 400), QColor(0x07, 0x0B, 0x14));  // the page background
  QDir().mkpath(QStringLiteral(TARVOLO_SCREENSHOT_DIR));
  EXPECT_TRUE(picture.save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/home_signed_out.png")));
}

}  // namespace
}  // namespace tarvolo
