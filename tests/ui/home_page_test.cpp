// The screen on the offscreen platform: texts from the state, updates,
// right-to-left geometry, and a picture of the first screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>

#include "account/home_page_state.h"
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
    view.setInitialProperties({{QStringLiteral("home"), QVariant::fromValue<QObject*>(state.get())}});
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
  EXPECT_EQ(item("productName")->property("font").value<QFont>().family(), QStringLiteral("Vazirmatn"));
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
  EXPECT_GT(logo.left(), name.left());          // the logo starts the row at the right
  EXPECT_NEAR(logo.right(), 440 - 16, 1.0);
  EXPECT_LT(badge.right(), name.left() + 1);     // the badge ends it at the left
  EXPECT_NEAR(badge.left(), 16, 1.0);
  EXPECT_GT(item("statusTitle")->property("effectiveHorizontalAlignment").toInt(), 0);
  EXPECT_EQ(item("statusTitle")->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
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
