// The screen on the offscreen platform: texts from the state, updates,
// right-to-left geometry, and a picture of the first screen.
#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>
#include <map>

#include "account_situation.h"
#include "connection/connection_status.h"
#include "connection_phase.h"
#include "qt_printers.h"
#include "screens/screen_resources.h"
#include "state/home_page_state.h"
#include "state/screen_actions.h"
#include "state/screen_models.h"

namespace tarvolo {
namespace {

// Takes the place of the application behind the screen's actions object. A call appends one
// string, with its argument where it has one, so a test can compare the order and the arguments of
// several calls in a single list.
class RecordedActions final : public ScreenActions {
 public:
  void login() override { calls << QStringLiteral("login"); }
  // The flag is written as a number, so startAuth(true) is recorded as "startAuth 1".
  void startAuth(bool reset) override { calls << QStringLiteral("startAuth %1").arg(reset); }
  void changeNumber() override { calls << QStringLiteral("changeNumber"); }
  void logout() override { calls << QStringLiteral("logout"); }
  void activateTrial() override { calls << QStringLiteral("activateTrial"); }
  void connectTunnel() override { calls << QStringLiteral("connect"); }
  void disconnectTunnel() override { calls << QStringLiteral("disconnect"); }
  void selectServer(const QString& id) override { calls << QStringLiteral("selectServer ") + id; }
  void selectMode(const QString& mode) override { calls << QStringLiteral("selectMode ") + mode; }
  void openPurchasePage() override { calls << QStringLiteral("openPurchasePage"); }
  void openDownloadPage() override { calls << QStringLiteral("openDownloadPage"); }
  void writeSupportReport() override { calls << QStringLiteral("writeSupportReport"); }
  QStringList calls;
};

// Loads the screen's root view into a real window, bound to a state and an actions object that are
// new for each test. A test changes the models through set(), lets the window come to rest with
// settle() where it reads geometry or pixels, and then finds items by their object names.
class HomePageView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initialiser runs once in the process, before the first view loads its controls,
    // because Qt Quick Controls takes its style before any control is loaded. The result is kept,
    // so if the fonts fail to load, the later tests of this fixture stop in their own SetUp() as
    // well.
    static const bool fonts = [] {
      QQuickStyle::setStyle(QStringLiteral("Basic"));
      return registerScreenFonts();
    }();
    ASSERT_TRUE(fonts) << "the embedded fonts could not be loaded";
    state = HomePageState::createState(models);
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(440, 860);
    // Has to come before setSource(), which creates the root object: the properties are then in
    // place when its first bindings are evaluated.
    view.setInitialProperties(
        {{QStringLiteral("home"), QVariant::fromValue<QObject*>(state.get())},
         {QStringLiteral("actions"), QVariant::fromValue<QObject*>(&actions)}});
    view.setSource(rootViewSource());
    // value(0) gives an empty error when the list is empty, so building the message cannot read
    // past its end.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    // Attached once the screen has been made; from here on the changes made through set() reach
    // it.
    state->attach();
    view.show();
  }

  // Waits until the screen has come to rest: its layouts done, every
  // animation of it (a Behavior's too) ended, every icon drawn and every
  // image loaded, so that a picture never catches one midway. The
  // indeterminate progress bar runs on by design: it is no animation of
  // the screen's own.
  void settle() {
    // Declared outside the predicate so that the names found by the last poll are still there for
    // the failure message.
    QStringList unsettled;
    const bool settled = QTest::qWaitFor(
        [&] {
          // What the screen queued for itself (an icon's first paint) first.
          QCoreApplication::sendPostedEvents();
          // Built anew at each poll, so a motion that begins when another one ends is waited for
          // too.
          unsettled = stillMoving();
          // The root object takes the view's size when the view handles its resize, which can be
          // later than the call to resize(). Without this check the geometry could be read at the
          // old size.
          if (view.rootObject()->size() != view.size()) unsettled << "the window's new size";
          // With a time of 0 this asks whether a layout is still pending instead of waiting for
          // it. It is asked when nothing else is moving, so if a layout alone is outstanding the
          // failure message names nothing.
          return unsettled.isEmpty() && QQuickTest::qWaitForPolish(&view, 0);
        },
        5000);
    // The assertion leaves settle() but not the test that called it: that test runs on, already
    // marked as failed.
    ASSERT_TRUE(settled) << "still moving: " << unsettled.join(", ").toStdString();
  }
  // What of the screen is not at rest yet: running animations (each named
  // with what holds it), icons not yet drawn, images still loading.
  QStringList stillMoving() {
    QStringList running;
    // An item can be reached both as a QObject child and as a visual child. Remembering what was
    // visited keeps it from being reported twice and ends the walk even where the two trees lead
    // back to each other.
    QSet<const QObject*> seen;
    // An object without a name is reported by its class name, so the message still tells what kind
    // of thing was moving.
    const auto named = [](const QObject* object) {
      return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                            : object->objectName();
    };
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const QObject*)> visit = [&](const QObject* object) {
      if (!object || seen.contains(object)) return;
      seen.insert(object);
      // inherits() compares class names at run time, so Qt Quick's private types can be recognised
      // here without their headers.
      if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool()) {
        const QObject* owner = object->parent();
        running << QStringLiteral("%1 in %2")
                       .arg(named(object), owner ? named(owner) : QStringLiteral("?"));
      }
      const auto* item = qobject_cast<const QQuickItem*>(object);
      // isVisible() is false under a hidden parent too. Hidden icons and images are passed over,
      // since one that is not shown may not be painted at all and waiting for it would use up the
      // five seconds.
      if (item && item->isVisible() && item->inherits("QQuickCanvasItem") &&
          !item->property("available").toBool()) {
        running << QStringLiteral("an icon not drawn yet");
      }
      if (item && item->isVisible() && item->inherits("QQuickImageBase") &&
          item->property("status").toInt() == 2) {  // Image.Loading
        running << QStringLiteral("an image loading");
      }
      // The QObject children include what is not an item, such as animations. The visual children
      // below include delegates whose QObject parent is elsewhere. The walk needs both to reach
      // all that can move.
      for (const QObject* child : object->children()) visit(child);
      if (item) {
        for (const QQuickItem* child : item->childItems()) visit(child);
      }
    };
    // Starts at the window's content item, the root object's visual parent, so that items placed
    // beside the root are covered as well.
    visit(view.contentItem());
    return running;
  }
  // The item named `name` in the visual tree (delegates of repeaters
  // included); the test stops when there is none.
  QQuickItem* item(const char* name) {
    // An exception and not an assertion: ASSERT macros need a function that returns nothing, while
    // callers use the item returned here at once, without a check of their own.
    QQuickItem* found = findItem(view.rootObject(), QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no item named ") + name);
    return found;
  }
  // Searches depth first and returns the first match, a parent before its children. It returns
  // null where item() would throw, so tests call it directly to show that an item was not made.
  static QQuickItem* findItem(QQuickItem* parent, const QString& name) {
    if (parent->objectName() == name) return parent;
    for (QQuickItem* child : parent->childItems()) {
      if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
  }
  // An item without a text property gives an empty string here, not an error.
  QString text(const char* name) { return item(name)->property("text").toString(); }
  // Puts the models in a situation, as their owners would, in one screen
  // update; returns whether it was made (the screen attached).
  bool set(const std::function<void(ScreenModels&, HomePageState&)>& change) {
    // The change gets the fixture's own models and the state that update() passes in, so both
    // sides can be altered within one update.
    return state->update([&](HomePageState& s) { change(models, s); });
  }
  // Maps the item's own rectangle into the window's coordinates, in logical pixels, with the
  // scrolling and the offsets of its parents applied. Boxes of items under different parents can
  // therefore be compared with each other and with the window's size.
  QRectF onScreen(const char* name) {
    QQuickItem* it = item(name);
    return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
  }

  // The models the state shows, held as the application holds them.
  ScreenModels models{QStringLiteral("https://site.example")};
  // The order of these members matters: they are destroyed from last to first, so the view and its
  // bindings go while the actions, the state and the models they refer to still exist.
  std::unique_ptr<HomePageState> state;
  RecordedActions actions;  // what the screen asked of the application
  QQuickView view;
};

// The sizes are sorted before they are compared, so the order in which the icon lists them does
// not matter, but a missing, extra or repeated size fails.
TEST(ProgramIcon, TheLogoAtEverySizeOfTheWindowsIcon) {
  const QIcon icon = programIcon();
  QList<int> sides;
  for (const QSize& size : icon.availableSizes()) {
    EXPECT_EQ(size.width(), size.height());
    sides.append(size.width());
  }
  std::sort(sides.begin(), sides.end());
  EXPECT_EQ(sides, QList<int>({16, 24, 32, 48, 64, 256}));
  // Not an empty picture: the logo's middle is drawn at the smallest size.
  const QImage smallest = icon.pixmap(16, 16).toImage();
  EXPECT_GT(qAlpha(smallest.pixel(8, 8)), 0);
}

// Signed in: the main panel, with the status lines, is made.
void signedIn(ScreenModels& m, HomePageState&) { m.signIn.signedIn = true; }

// Besides the sign-in flag nothing is set, so the status title and text checked here are those of
// a new state.
TEST_F(HomePageView, HeaderAndStatusShowTheirTexts) {
  set(signedIn);
  EXPECT_EQ(text("productName"), QStringLiteral("Tarvolo"));
  EXPECT_EQ(text("tagline"), QStringLiteral("FAST GAMING TUNNEL"));
  // The two literals are joined when compiling, so TARVOLO_VERSION has to be a string literal
  // itself.
  EXPECT_EQ(text("versionText"), QStringLiteral("v" TARVOLO_VERSION));
  EXPECT_EQ(text("statusTitle"), QStringLiteral("آماده اتصال"));
  EXPECT_EQ(text("statusText"), QStringLiteral("برای شروع وارد شوید."));
  EXPECT_EQ(item("productName")->property("font").value<QFont>().family(),
            QStringLiteral("Vazirmatn"));
}

TEST_F(HomePageView, FollowsTheStateOnlyWhileAttached) {
  set([](ScreenModels& m, HomePageState& s) {
    signedIn(m, s);
    showStatus(s, QStringLiteral("متصل"), QStringLiteral("اتصال برقرار است."));
  });
  EXPECT_EQ(text("statusTitle"), QStringLiteral("متصل"));
  EXPECT_EQ(text("statusText"), QStringLiteral("اتصال برقرار است."));
  // After this the same kind of change must not reach the screen: the title keeps the last text it
  // got while the state was attached.
  state->detach();
  set([](ScreenModels&, HomePageState& s) {
    showStatus(s, QStringLiteral("دیر"), s.statusText());
  });
  EXPECT_EQ(text("statusTitle"), QStringLiteral("متصل"));
}

TEST_F(HomePageView, IsLaidOutRightToLeft) {
  set(signedIn);
  const QRectF logo = onScreen("logoFrame");
  const QRectF name = onScreen("productName");
  const QRectF badge = onScreen("versionBadge");
  EXPECT_GT(logo.left(), name.left());  // the logo starts the row at the right
  // 440 is the width set in SetUp() and 16 the page's margin, so the logo's right edge is expected
  // at 424, give or take a pixel for rounding.
  EXPECT_NEAR(logo.right(), 440 - 16, 1.0);
  EXPECT_LT(badge.right(), name.left() + 1);  // the badge ends it at the left
  // with the report's link under it
  EXPECT_NEAR(std::min(badge.left(), onScreen("reportLink").left()), 16, 1.0);
  // The effective alignment is the one left after mirroring. A property that does not exist would
  // read as 0, which this first check catches before the value is compared.
  EXPECT_GT(item("statusTitle")->property("effectiveHorizontalAlignment").toInt(), 0);
  EXPECT_EQ(item("statusTitle")->property("effectiveHorizontalAlignment").toInt(),
            int(Qt::AlignRight));
}

// Records what the screen asks for.

TEST_F(HomePageView, TheScreenKnowsTheStateByItsTypeAndCannotWriteIt) {
  QObject* root = view.rootObject();
  // Reads the declared type of the root's property and not the type of the object in it: a
  // property declared as var would hold the same state and still fail here.
  const QMetaProperty home =
      root->metaObject()->property(root->metaObject()->indexOfProperty("home"));
  EXPECT_EQ(home.metaType(), QMetaType::fromType<HomePageState*>());

  // The input object is on the list as well: its text may be edited, as shown below, but the
  // property that holds it cannot be pointed elsewhere.
  for (const char* write :
       {"home.busy = true", "home.statusTitle = 'x'", "home.selectedServer = 's2'",
        "home.quotaPercent = 50", "home.mobileInput = null"}) {
    // A script error is not thrown into C++; it stays in the expression, where hasError() finds
    // it.
    QQmlExpression expression(view.rootContext(), root, QString::fromLatin1(write));
    expression.evaluate();
    EXPECT_TRUE(expression.hasError()) << write;
  }
  // The values are checked in addition to the errors, because a write could report an error and
  // still have changed something.
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(state->statusTitle(), QStringLiteral("آماده اتصال"));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
  EXPECT_EQ(state->subscription().quotaPercent, 0.0);

  // The inputs are the one thing the screen edits.
  QQmlExpression typing(view.rootContext(), root,
                        QStringLiteral("home.mobileInput.text = '09121234567'"));
  typing.evaluate();
  EXPECT_FALSE(typing.hasError()) << typing.error().toString().toStdString();
  EXPECT_EQ(state->mobileInput->text(), QStringLiteral("09121234567"));

  // QML knows the type's name, which the home property needs, but creating an object of it is
  // refused. The component already has its error after setData(), so create() need not be called.
  QQmlComponent made(view.engine());
  made.setData("import Tarvolo.Screens\nHomePageState {}", QUrl());
  EXPECT_TRUE(made.isError());
}

// The screen calls the application's actions object itself; the state
// offers none of them.
TEST_F(HomePageView, TheScreensActionsReachTheApplication) {
  // The literals join into one script that runs in a single evaluate(). The record must therefore
  // hold these twelve calls in the order of the script.
  const char* script =
      "actions.login(); actions.startAuth(true); actions.changeNumber(); actions.logout(); "
      "actions.activateTrial();"
      "actions.connectTunnel(); actions.disconnectTunnel(); actions.selectServer('s2'); "
      "actions.selectMode('udp');"
      "actions.openPurchasePage(); actions.openDownloadPage(); actions.writeSupportReport()";
  QQmlExpression called(view.rootContext(), view.rootObject(), QString::fromLatin1(script));
  called.evaluate();
  EXPECT_FALSE(called.hasError()) << called.error().toString().toStdString();
  EXPECT_EQ(actions.calls,
            QStringList({"login", "startAuth 1", "changeNumber", "logout", "activateTrial",
                         "connect", "disconnect", "selectServer s2", "selectMode udp",
                         "openPurchasePage", "openDownloadPage", "writeSupportReport"}));

  // In JavaScript typeof gives "undefined" for a missing member without raising an error. Two
  // missing members give the word twice, joined without a space.
  QQmlExpression onState(view.rootContext(), view.rootObject(),
                         QStringLiteral("typeof home.login + typeof home.connectTunnel"));
  EXPECT_EQ(onState.evaluate().toString(), QStringLiteral("undefinedundefined"));
}

TEST_F(HomePageView, PictureOfTheFirstScreen) {
  settle();
  // The mobile field's label has come to rest inside the field.
  EXPECT_TRUE(onScreen("mobileField").contains(onScreen("mobileFieldLabel")))
      << "the label hangs across the field's edge";
  const QImage picture = view.grabWindow();
  ASSERT_FALSE(picture.isNull());
  // The picture is measured in device pixels: at a ratio of 2 the window of 440 by 860 gives 880
  // by 1720.
  EXPECT_EQ(picture.size(), QSize(440, 860) * view.devicePixelRatio());
  // Five pixels from the left lies within the 16 pixel margin, where no card covers the
  // background.
  EXPECT_EQ(picture.pixelColor(5, 400), QColor(0x07, 0x0B, 0x14));  // the page background
  // save() does not create folders, so the folder has to be there first. mkpath() also succeeds
  // when it already exists.
  QDir().mkpath(QStringLiteral(TARVOLO_SCREENSHOT_DIR));
  EXPECT_TRUE(picture.save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/home_signed_out.png")));
}

// What the screen shows in each situation of a signed-in user.
struct Situation {
  // Names the case in failure traces and in the file name of its picture.
  const char* name;
  // Applied on top of the test's reset, so it sets just what makes this situation different.
  std::function<void(ScreenModels&, HomePageState&)> set;
  const char* pill;
  // Compared exactly with the pill's tone. The translucent white has to be made with fromRgbF():
  // QColor keeps 16 bits a channel, so an alpha of 0.38 is stored as 24903, while the 8 bit value
  // 97 would be stored as 24929 and not be equal.
  QColor pillColour;
  const char* power;
  // Does not simply follow from being busy: the button is off while connecting, yet on while
  // recovering, where it still disconnects.
  bool powerEnabled;
  const char* renew;
  bool trialButton;  // shown (and the used-trial notice not)
  // Holds for the server tabs and the mode tabs alike.
  bool tabsEnabled;
};

// The base for the situations with a subscription, which call it first and then overwrite what
// differs. The figures agree with each other: 35 of 50 left means 15 used, which is 30 percent, so
// quotaPercent is the share already used.
void subscribed(ScreenModels& m, HomePageState& s) {
  m.signIn.signedIn = true;
  m.subscription.hasSub = true;
  m.subscription.subSource = QStringLiteral("paid");
  m.subscription.subPlanId = QStringLiteral("3");
  m.subscription.subEnd = QStringLiteral("2031-05-01 12:00:00");
  // The LL suffix is needed: the product is 53,687,091,200, far beyond what a 32 bit int can hold.
  m.subscription.quotaLimitBytes = 50LL * 1073741824;
  m.subscription.quotaRemainingBytes = 35LL * 1073741824;
  m.subscription.quotaPercent = 30;
  showStatus(s, QStringLiteral("اشتراک فعال است"), QStringLiteral("برای اتصال آمادهاید."));
  // The tabs appear in the order of this list, after the automatic one.
  m.serverChoice.servers = {{QStringLiteral("fra"), QStringLiteral("Frankfurt")},
                            {QStringLiteral("ams"), QStringLiteral("Amsterdam")}};
}

// The rows are applied one after another to the same live screen, so the test also covers the
// change from one situation to the next.
const Situation kSituations[] = {
    {"no_subscription_trial_allowed",
     [](ScreenModels& m, HomePageState& s) {
       m.signIn.signedIn = true;
       m.subscription.trialAllowed = true;
       showStatus(s, QStringLiteral("اشتراک فعال ندارید"),
                  QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید."));
     },
     "بدون اشتراک", QColor(0xFF, 0x6B, 0x6B), "خرید اشتراک", true, "خرید اشتراک", true, true},
    {"no_subscription_trial_used",
     [](ScreenModels& m, HomePageState& s) {
       m.signIn.signedIn = true;
       // Hands the present text back, so the title changes and the text stays as the row before
       // left it.
       showStatus(s, QStringLiteral("اشتراک فعال ندارید"), s.statusText());
     },
     "بدون اشتراک", QColor(0xFF, 0x6B, 0x6B), "خرید اشتراک", true, "خرید اشتراک", false, true},
    {"subscribed", subscribed, "آماده", QColor::fromRgbF(1, 1, 1, 0.38), "اتصال", true,
     "خرید / تمدید اشتراک", false, true},
    {"trial",
     [](ScreenModels& m, HomePageState& s) {
       // Has to come first: subscribed() sets the source to "paid" and the quota to 30 percent,
       // both of which are replaced here.
       subscribed(m, s);
       m.subscription.subSource = QStringLiteral("trial");
       m.subscription.quotaPercent = 85;
       showStatus(s, QStringLiteral("اشتراک تست فعال است"), s.statusText());
     },
     "آماده", QColor::fromRgbF(1, 1, 1, 0.38), "اتصال", true, "خرید اشتراک کامل", false, true},
    {"connecting",
     [](ScreenModels& m, HomePageState& s) {
       subscribed(m, s);
       // Busy without a connection is what the screen shows as connecting: the progress runs and
       // the power button and the tabs are locked.
       setBusy(m, true);
       showStatus(s, QStringLiteral("در حال اتصال"),
                  QStringLiteral("در حال پیدا کردن بهترین مسیر اتصال..."));
     },
     "اتصال...", QColor(0xF4, 0xB0, 0x00), "در حال اتصال", false, "خرید / تمدید اشتراک", false,
     false},
    {"connected",
     [](ScreenModels& m, HomePageState& s) {
       subscribed(m, s);
       setConnectedTo(m, s, QStringLiteral("ams"), QStringLiteral("Amsterdam"));
       showStatus(s, QStringLiteral("اتصال برقرار است"), QStringLiteral("متصل به Amsterdam"));
     },
     "متصل", QColor(0x22, 0xC5, 0x5E), "قطع اتصال", true, "خرید / تمدید اشتراک", false, false},
    {"recovering",
     [](ScreenModels& m, HomePageState& s) {
       // Connected, busy, offline and over the quota all at once. The connection decides: the pill
       // still reads connected and the power button still offers to disconnect.
       subscribed(m, s);
       setConnected(m, s, true);
       setBusy(m, true);
       setOffline(s, true);
       m.subscription.quotaExceeded = true;
       showStatus(s, QStringLiteral("در حال بازیابی اتصال"), s.statusText());
     },
     "متصل", QColor(0x22, 0xC5, 0x5E), "قطع اتصال", true, "خرید / تمدید اشتراک", false, false},
};

// Three sizes with seven situations make 21 rounds on one window, each with a picture of its own.
TEST_F(HomePageView, EachSituationShowsItsPillButtonsAndTabs) {
  // The regular window, a short one and a narrow one: both compact.
  for (const QSize size : {QSize(440, 860), QSize(440, 700), QSize(380, 860)}) {
    view.resize(size);
    // 440 by 700 is compact through its height, below 790, and 380 by 860 through its width, below
    // 390. The regular 440 by 860 is neither.
    const bool compact = size.height() < 790 || size.width() < 390;
    const QString suffix = size.width() < 390    ? QStringLiteral("_narrow")
                           : size.height() < 790 ? QStringLiteral("_compact")
                                                 : QString();
    for (const Situation& c : kSituations) {
      SCOPED_TRACE(c.name);
      set([&](ScreenModels& m, HomePageState& s) {
        // The reset and the row's change share one update, so nothing is left over from the row
        // before. The quota's percentage and the server list are not reset: the rows with a
        // subscription set them again through subscribed().
        m.signIn.signedIn = false;
        m.subscription.hasSub = m.subscription.trialAllowed = m.subscription.quotaExceeded = false;
        setBusy(m, false);
        setOffline(s, false);
        setConnected(m, s, false);
        m.subscription.subSource.clear();
        m.connection.clearServer();
        m.subscription.quotaLimitBytes = 0;
        m.subscription.subEnd = QStringLiteral("-");
        c.set(m, s);
      });
      settle();
      EXPECT_TRUE(item("mainPanel")->isVisible());
      // Uses findItem() because item() would throw for a panel that is rightly absent.
      EXPECT_EQ(findItem(view.rootObject(), QStringLiteral("loginPanel")), nullptr)
          << "the hidden panel is not made";
      EXPECT_EQ(text("statePill"), QString::fromUtf8(c.pill));
      EXPECT_EQ(item("statePill")->property("tone").value<QColor>(), c.pillColour);
      EXPECT_EQ(item("powerButton")->property("label").toString(), QString::fromUtf8(c.power));
      EXPECT_EQ(item("powerButton")->isEnabled(), c.powerEnabled);
      // Tells connecting from recovering: both are busy, but the progress shows in the first
      // alone, as the second is still connected.
      EXPECT_EQ(item("powerProgress")->isVisible(),
                state->busy() && !state->connection().connected());
      EXPECT_EQ(text("renewButton"), QString::fromUtf8(c.renew));
      EXPECT_TRUE(item("renewButton")->isEnabled());
      EXPECT_EQ(item("trialButton")->isVisible(), c.trialButton);
      // Without a subscription either the trial button or this notice shows. With one, neither
      // does.
      EXPECT_EQ(item("trialUsedNotice")->isVisible(),
                !state->subscription().hasSub && !c.trialButton);
      EXPECT_EQ(item("trialSpeedNotice")->isVisible(), state->isTrial());
      EXPECT_EQ(item("signOutButton")->isEnabled(), !state->busy());
      // One tab of each group is checked on behalf of its group.
      EXPECT_EQ(item("modeTab_tcp")->isEnabled(), c.tabsEnabled);
      EXPECT_EQ(item("serverTab_auto")->isEnabled(), c.tabsEnabled);
      const qreal diameter = compact ? 132 : 146;
      // Polled because the button can take time to reach its new size after a resize. The
      // comparison is exact, so a button that stops at a size in between fails after three
      // seconds.
      EXPECT_TRUE(QTest::qWaitFor([&] { return item("powerButton")->width() == diameter; }, 3000))
          << item("powerButton")->width() << " instead of " << diameter;
      // The implicit width is what the label and its padding ask for. A narrower pill would cut
      // its text, and that is most likely in the narrow window.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return item("statePill")->width() >= item("statePill")->implicitWidth(); }, 3000))
          << "the pill holds its whole label at " << size.width() << "x" << size.height() << ": "
          << item("statePill")->width() << " of " << item("statePill")->implicitWidth();
      // Everything fits the window's width.
      for (const char* name :
           {"statePill", "statusTitle", "powerButton", "renewButton", "serverTab_auto",
            "modeTab_auto", "modeTab_tcp", "modeTab_udp", "signOutButton"}) {
        const QRectF box = onScreen(name);
        EXPECT_GE(box.left(), 0) << name;
        EXPECT_LE(box.right(), size.width()) << name;
      }
      const QImage picture = view.grabWindow();
      QDir().mkpath(QStringLiteral(TARVOLO_SCREENSHOT_DIR));
      // The row "connected" in the window of 380 by 860 is saved as home_connected_narrow.png.
      picture.save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/home_%1%2.png")
                       .arg(QString::fromLatin1(c.name), suffix));
    }
  }
}

TEST_F(HomePageView, TheSupportReportLinkInTheHeaderAlwaysAndBesideAFailure) {
  // The width is checked too, since an item collapsed to nothing would still lie within the
  // window's edges.
  const auto inside = [&](const char* name, const QSize& size) {
    const QRectF box = onScreen(name);
    EXPECT_GE(box.left(), 0) << name;
    EXPECT_LE(box.right(), size.width()) << name;
    EXPECT_GT(box.width(), 0) << name;
  };
  // Boxes that merely touch do not intersect, so items may sit edge to edge and still count as
  // apart.
  const auto apart = [&](const char* a, const char* b) {
    EXPECT_FALSE(onScreen(a).intersects(onScreen(b))) << a << " overlaps " << b;
  };
  struct Case {
    const char* name;
    std::function<void(ScreenModels&, HomePageState&)> set;
    // Whether the second link, beside the status text, is expected.
    bool failure;
  };
  // The failed case has to stay last: the clicks after the loops go to the screen as the last case
  // leaves it, and the link beside the failure is needed there.
  const Case cases[] = {
      {"signed_out", [](ScreenModels&, HomePageState&) {}, false},
      {"connected",
       [](ScreenModels& m, HomePageState& s) {
         subscribed(m, s);
         setConnectedTo(m, s, QStringLiteral("ams"), QStringLiteral("Amsterdam"));
         showStatus(s, QStringLiteral("اتصال برقرار است"), QStringLiteral("متصل به Amsterdam"));
       },
       false},
      {"failed",
       [](ScreenModels& m, HomePageState& s) {
         subscribed(m, s);
         // Shown through the status line itself, because the closing true sets this case apart:
         // here alone the link beside the text is expected.
         s.statusLine().show(
             {QStringLiteral("اتصال ناموفق"),
              QStringLiteral("مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.")},
             true);
       },
       true},
  };
  for (const QSize size : {QSize(440, 860), QSize(440, 700), QSize(380, 860)}) {
    view.resize(size);
    const QString suffix = size.width() < 390    ? QStringLiteral("_narrow")
                           : size.height() < 790 ? QStringLiteral("_compact")
                                                 : QString();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + suffix.toStdString());
      set([&](ScreenModels& m, HomePageState& s) {
        // An earlier failure is not cleared here. Signed out, the status card is not made, and the
        // connected case shows a new status in its place.
        m.signIn.signedIn = false;
        m.subscription.hasSub = false;
        setConnected(m, s, false);
        c.set(m, s);
      });
      settle();
      EXPECT_TRUE(item("reportLink")->isVisible());
      EXPECT_EQ(text("reportLink"), QStringLiteral("گزارش عیب‌یابی"));
      inside("reportLink", size);
      apart("reportLink", "versionBadge");
      apart("reportLink", "productName");
      // Right to left: the link sits left of the product's name, under the badge.
      EXPECT_LT(onScreen("reportLink").right(), onScreen("productName").left());
      EXPECT_GT(onScreen("reportLink").top(), onScreen("versionBadge").top());
      // An action of its own, not a part of the badge: a gap between them,
      // the link colour (not the badge's yellow), underlined, in the
      // Regular face at a size that stays legible under wine.
      const auto* label = item("reportLink")->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(label, nullptr);
      // Read from the label inside the link, so the checks see the face and the size that are
      // really used for the text.
      const QFont font = label->property("font").value<QFont>();
      EXPECT_GE(onScreen("reportLink").top() - onScreen("versionBadge").bottom(), 2);
      EXPECT_EQ(label->property("color").value<QColor>(), QColor(0x7C, 0xC4, 0xFF));
      QQuickItem* underline = item("reportLinkUnderline");
      EXPECT_TRUE(underline->isVisible());
      // As wide as the text drawn and not as the control around it, which may have padding.
      EXPECT_NEAR(underline->width(), label->property("contentWidth").toReal(), 0.5);
      EXPECT_GE(onScreen("reportLinkUnderline").top(), onScreen("reportLink").top() + 8);
      EXPECT_FALSE(font.bold());
      // At 96 dots per inch a pixel is 0.75 points, so 11 pixels are 8.25 points. A font sized in
      // pixels reports -1 points and would fail here.
      EXPECT_GE(font.pointSizeF() / 0.75, 11) << "logical pixels";
      // Signed out there is no such button, and item() would throw.
      if (state->signedIn()) apart("reportLink", "signOutButton");
      // The link may be missing or merely hidden when there is no failure; both count as not
      // shown.
      QQuickItem* beside = findItem(view.rootObject(), QStringLiteral("failureReportLink"));
      EXPECT_EQ(beside && beside->isVisible(), c.failure);
      if (c.failure) {
        inside("failureReportLink", size);
        apart("failureReportLink", "statusText");
        apart("failureReportLink", "statusTitle");
        // Under the text, at its start (the right of a right-to-left line),
        // and the failure's text keeps the card's whole width.
        EXPECT_GE(onScreen("failureReportLink").top(), onScreen("statusText").bottom());
        EXPECT_NEAR(onScreen("failureReportLink").right(), onScreen("statusText").right(), 1);
        EXPECT_NEAR(item("statusText")->width(), item("statusText")->parentItem()->width(), 1)
            << "the failure's text keeps its room";
      }
      QDir().mkpath(QStringLiteral(TARVOLO_SCREENSHOT_DIR));
      view.grabWindow().save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/report_link_%1%2.png")
                                 .arg(QString::fromLatin1(c.name), suffix));
    }
  }
  // Each link asks for the report; a click goes through the window.
  actions.calls.clear();
  // Scene coordinates are the window's own, so the centre can be clicked as it is. Both links
  // record the same text, hence the two equal entries expected below.
  QTest::mouseClick(&view, Qt::LeftButton, {}, onScreen("failureReportLink").center().toPoint());
  QTest::mouseClick(&view, Qt::LeftButton, {}, onScreen("reportLink").center().toPoint());
  EXPECT_EQ(actions.calls, QStringList({"writeSupportReport", "writeSupportReport"}));
}

TEST_F(HomePageView, APageTallerThanTheWindowShowsThatItScrollsAndHidesNothingAtItsEnd) {
  // Shared by two rows: the same failure needs scrolling in the window of 700 pixels and fits in
  // the one of 860.
  const auto failed = [](ScreenModels& m, HomePageState& s) {
    subscribed(m, s);
    s.statusLine().show(
        {QStringLiteral("اتصال ناموفق"),
         QStringLiteral("مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.")},
        true);
  };
  struct Case {
    const char* name;
    QSize size;
    std::function<void(ScreenModels&, HomePageState&)> set;
    // Whether the page is expected to be taller than the window. The bar, the fades and the choice
    // of controls checked below all depend on it.
    bool scrolls;
  };
  const Case cases[] = {
      {"failed_compact", {440, 700}, failed, true},
      {"subscribed_compact", {440, 700}, subscribed, false},  // fits, just
      {"failed", {440, 860}, failed, false},
      {"subscribed_narrow", {380, 860}, subscribed, false},
      {"cards",
       {440, 860},
       [](ScreenModels& m, HomePageState& s) {
         // With both cards shown above the rest, even the regular window is too short for the
         // page.
         subscribed(m, s);
         m.metadata.updateAvailable = true;
         m.metadata.noticeEnabled = true;
         m.metadata.noticeBody = QStringLiteral("سرورها امشب بهروز میشوند.");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.resize(c.size);
    set([&](ScreenModels& m, HomePageState& s) {
      m.signIn.signedIn = false;
      setConnected(m, s, false);
      m.metadata.updateAvailable = m.metadata.noticeEnabled = false;
      c.set(m, s);
    });
    QQuickItem* scroller = item("scroller");
    // Back to the top before settling, so that the layout and the fades are read for the page's
    // start.
    scroller->setProperty("contentY", 0);
    settle();
    // How far the page reaches beyond the window, which is also the scroll position that shows its
    // very end.
    const qreal overflow = scroller->property("contentHeight").toReal() - scroller->height();
    // Half a pixel is allowed for fractional layout heights. This is an assertion because the
    // checks that follow make no sense if the page scrolls when it should not, or the reverse.
    ASSERT_EQ(overflow > 0.5, c.scrolls) << overflow << " px beyond the window";
    // The bar, in sight without a touch, at the left edge (where lines end)
    // beside the content's margin; and the fade at the cut edge.
    QQuickItem* bar = item("scrollBar");
    EXPECT_EQ(bar->isVisible(), c.scrolls);
    EXPECT_EQ(item("moreBelow")->isVisible(), c.scrolls);
    EXPECT_FALSE(item("moreAbove")->isVisible());
    if (c.scrolls) {
      const auto* thumb = bar->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(thumb, nullptr);
      EXPECT_GT(thumb->opacity(), 0.5) << "the bar shows only when touched";
      // The bar stays within the 16 pixel margin at the left, so it does not lie over the content.
      EXPECT_LE(onScreen("scrollBar").right(), 16);
      EXPECT_LT(onScreen("renewButton").top(), c.size.height()) << "the fade has nothing to fade";
      // Together with the check above, this puts the window's lower edge through the button: it
      // begins in sight and ends out of sight, which is what the fade has to hint at.
      EXPECT_GT(onScreen("renewButton").bottom(), c.size.height());
      QDir().mkpath(QStringLiteral(TARVOLO_SCREENSHOT_DIR));
      view.grabWindow().save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/page_top_%1.png")
                                 .arg(QString::fromLatin1(c.name)));
      // Scrolled to its end: the last control whole, with its margin, and
      // no fade over it.
      scroller->setProperty("contentY", overflow);
      // Settled again, because moving the page changes which of the two fades is visible.
      settle();
      EXPECT_FALSE(item("moreBelow")->isVisible());
      EXPECT_TRUE(item("moreAbove")->isVisible());
      view.grabWindow().save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/page_end_%1.png")
                                 .arg(QString::fromLatin1(c.name)));
    }
    for (const char* name : {"renewButton", "powerButton", "statusTitle"}) {
      // A page that scrolls is at its end here, where the upper controls may have left the window,
      // so its last button alone is checked. A page that fits must show all three controls whole.
      if (!c.scrolls || std::string(name) == "renewButton") {
        EXPECT_GE(onScreen(name).top(), 0) << name;
        // The 16 pixels are the bottom margin: in the window of 700 a control has to end at 684 or
        // above.
        EXPECT_LE(onScreen(name).bottom(), c.size.height() - 16) << name << " is cut";
      }
    }
    scroller->setProperty("contentY", 0);
  }
}

TEST_F(HomePageView, TheLinkReadoutShowsEachConditionOnlyWhileConnected) {
  using Condition = HomePageState::LinkCondition;
  struct Case {
    const char* name;
    // Holds the condition, the ping, the jitter, the loss in percent and the history of echoes,
    // oldest first. A ping of -1 means there is none to show, and the figure is then a dash or,
    // while measuring, an ellipsis.
    HomePageState::LinkReadout readout;
    const char* ping;
    const char* jitter;
    const char* loss;
    const char* notice;  // "" when none shows
    QColor tone;
  };
  const QList<int> steady = {38, 41, 40, 44, 39, 40, 42, 40, 41, 39, 40, 43};
  // Four of these twelve echoes are -1, which marks a lost one, and that agrees with the 33
  // percent of the unstable case. The screen is not expected to work the loss out itself: the slow
  // case gives 50 percent with two of six lost.
  const QList<int> lossy = {40, -1, 44, 39, -1, 41, 40, -1, 45, 40, 39, -1};
  const Case cases[] = {
      {"measuring",
       {Condition::Measuring, -1, 0, 0, {}},
       "…",
       "—",
       "—",
       "",
       QColor::fromRgbF(1, 1, 1, 0.38)},
      {"good",
       {Condition::Good, 40, 2, 0, steady},
       "40 ms",
       "2 ms",
       "0%",
       "",
       QColor(0x22, 0xC5, 0x5E)},
      {"unstable",
       {Condition::Unstable, 41, 3, 33, lossy},
       "41 ms",
       "3 ms",
       "33%",
       "اتصال ناپایدار؛ سرور دیگری را امتحان کنید.",
       QColor(0xF4, 0xB0, 0x00)},
      {"slow",
       {Condition::Unstable, 1480, 1310, 50, {1200, -1, 1480, 90, -1, 1400}},
       "1480 ms",
       "1310 ms",
       "50%",
       "اتصال ناپایدار؛ سرور دیگری را امتحان کنید.",
       QColor(0xF4, 0xB0, 0x00)},
      {"no_answer",
       {Condition::NoAnswer, -1, 0, 100, {40, 41, 40, -1, -1, -1}},
       "—",
       "—",
       "100%",
       "پاسخی از سرور نمی‌رسد.",
       QColor(0xFF, 0x6B, 0x6B)},
  };
  // Strips the left-to-right mark, U+200E. It is invisible and keeps text such as "40 ms" in order
  // within a right-to-left line, but it would break a plain comparison.
  const auto shown = [](const QString& text) { return QString(text).remove(QChar(0x200E)); };
  for (const QSize size : {QSize(440, 860), QSize(440, 700), QSize(380, 860)}) {
    view.resize(size);
    const QString suffix = size.width() < 390    ? QStringLiteral("_narrow")
                           : size.height() < 790 ? QStringLiteral("_compact")
                                                 : QString();
    set([](ScreenModels& m, HomePageState& s) {
      // The connection is made once for each window size; the cases then change the readout alone.
      subscribed(m, s);
      setConnectedTo(m, s, QStringLiteral("ams"), QStringLiteral("Amsterdam"));
      showStatus(s, QStringLiteral("اتصال برقرار است"), QStringLiteral("متصل به Amsterdam"));
    });
    // Where each figure and its value stand in the first case.
    std::map<std::string, QRectF> placed;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + suffix.toStdString());
      showLink(models, *state, c.readout);
      settle();
      ASSERT_TRUE(item("linkReadout")->isVisible());
      EXPECT_EQ(shown(text("pingFigureText")), QString::fromUtf8(c.ping));
      EXPECT_EQ(shown(text("jitterFigureText")), QString::fromUtf8(c.jitter));
      EXPECT_EQ(shown(text("lossFigureText")), QString::fromUtf8(c.loss));
      EXPECT_EQ(item("linkNotice")->isVisible(), *c.notice != '\0');
      EXPECT_EQ(text("linkNotice"), QString::fromUtf8(c.notice));
      EXPECT_EQ(item("linkDot")->property("color").value<QColor>(), c.tone);
      // Asks for what a screen reader gets. The figure's name has to hold both the label and the
      // value, or a listener would hear a label without its number.
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(item("pingFigure"));
      ASSERT_NE(spoken, nullptr);
      EXPECT_EQ(shown(spoken->text(QAccessible::Name)), "پینگ " + QString::fromUtf8(c.ping));
      // Right to left: the dot, then ping, jitter and loss, the graph last;
      // all of it inside the window, below the status card.
      EXPECT_GT(onScreen("linkDot").left(), onScreen("pingFigure").right());
      EXPECT_GT(onScreen("pingFigure").left(), onScreen("jitterFigure").right());
      EXPECT_GT(onScreen("jitterFigure").left(), onScreen("lossFigure").right());
      EXPECT_GT(onScreen("lossFigure").left(), onScreen("pingGraph").right());
      // Each figure keeps its slot whatever its value ("—" or "1480 ms"),
      // and its value starts at the slot's start (its right).
      for (const char* name : {"pingFigure", "jitterFigure", "lossFigure"}) {
        const QRectF slot = onScreen(name);
        const QRectF value = onScreen((std::string(name) + "Text").c_str());
        // emplace() inserts nothing when the name is already there and returns the entry it found.
        // The first case therefore sets the position and the later ones are compared with it. The
        // map is new for each window size, as the slots may differ between sizes.
        const auto [first, isFirst] = placed.emplace(name, slot);
        if (!isFirst) {
          EXPECT_EQ(slot, first->second) << name << " moved sideways";
        }
        EXPECT_NEAR(value.right(), slot.right(), 0.5) << name;
        EXPECT_GE(value.left(), slot.left() - 0.5) << name << "'s value outgrows its slot";
      }
      // The two outer items are measured against the 16 pixel margins, and the order checked above
      // places the others between them.
      EXPECT_GE(onScreen("pingGraph").left(), 16);
      EXPECT_LE(onScreen("linkDot").right(), size.width() - 16);
      EXPECT_GT(onScreen("linkReadout").top(), onScreen("statusTitle").bottom());
      // A hidden notice keeps the place of its last layout, which the
      // window's resize does not move: only a shown one must fit.
      if (item("linkNotice")->isVisible()) {
        EXPECT_LE(onScreen("linkNotice").right(), size.width() - 16);
      }
      // The graph, newest at its right end: a red tick at its foot for
      // each lost echo, and none where an echo had its answer.
      const QImage picture = view.grabWindow();
      const QRectF graph = onScreen("pingGraph");
      // The boxes are in logical pixels and the picture in device pixels, so positions are
      // multiplied by this before a pixel is read.
      const qreal scale = picture.devicePixelRatio();
      // Looks two pixels above the graph's lower edge, in three neighbouring columns, since
      // rounding can put a thin tick one column aside. The limits tell red from the other tones:
      // FF 6B 6B has a green of 107 and passes, the amber F4 B0 00 has 176 and does not, and the
      // green 22 C5 5E fails for its red of 34.
      const auto redAt = [&](qreal x) {
        for (int dx = -1; dx <= 1; ++dx) {
          const QColor pixel =
              picture.pixelColor(int(x * scale) + dx, int((graph.bottom() - 2) * scale));
          if (pixel.red() > 150 && pixel.green() < 130) return true;
        }
        return false;
      };
      const QList<int>& history = c.readout.history;
      for (qsizetype i = 0; i < history.size(); ++i) {
        // The newest echo stands at the right edge and each older one a step of width / 29 further
        // left, which gives room for 30. In a graph 290 wide the step is 10, so the oldest of
        // twelve echoes is 110 from the right.
        const qreal x =
            graph.right() - static_cast<qreal>(history.size() - 1 - i) * graph.width() / 29;
        // Works both ways: a lost echo without its tick fails, and so does a tick where an answer
        // came. The measuring case has no history and checks nothing here.
        EXPECT_EQ(redAt(x), history[i] < 0) << "echo " << i;
      }
      QDir().mkpath(QStringLiteral(TARVOLO_SCREENSHOT_DIR));
      picture.save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/link_%1%2.png")
                       .arg(QString::fromLatin1(c.name), suffix));
    }
  }
  // Not connected: nothing of it.
  showLink(models, *state, {});
  set([](ScreenModels& m, HomePageState& s) { setConnected(m, s, false); });
  // Settled before the check, as leaving the connected state changes the layout.
  settle();
  EXPECT_FALSE(item("linkReadout")->isVisible());
}

TEST_F(HomePageView, TheServerInUseIsHighlightedAndLockedTabsFade) {
  set([](ScreenModels& m, HomePageState& s) {
    // The choice itself stays on automatic, which the end of the test shows. While connected, the
    // highlight moves to the server in use.
    subscribed(m, s);
    setConnectedTo(m, s, QStringLiteral("ams"));
  });
  settle();
  EXPECT_TRUE(item("serverTab_ams")->property("selected").toBool());
  EXPECT_FALSE(item("serverTab_auto")->property("selected").toBool());
  EXPECT_EQ(item("serverTab_ams")->opacity(), 1.0);
  EXPECT_TRUE(item("modeTab_auto")->property("selected").toBool());
  EXPECT_EQ(item("modeTab_auto")->opacity(), 1.0);
  // The unselected tab is expected near 0.58, within 0.01, and is polled because a fade takes
  // time. The selected tabs above keep their full opacity although they are locked as well.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return qAbs(item("modeTab_tcp")->opacity() - 0.58) < 0.01; }, 3000))
      << item("modeTab_tcp")->opacity();
  // There is one note for the servers and one for the modes. The pointers are used again after the
  // disconnection, so the notes have to be hidden then and not destroyed.
  const auto notes = view.rootObject()->findChildren<QQuickItem*>(QStringLiteral("lockNote"));
  ASSERT_EQ(notes.size(), 2);
  for (QQuickItem* note : notes) EXPECT_TRUE(note->isVisible());
  // Left to right although the screen is right to left.
  EXPECT_LT(onScreen("serverTab_auto").left(), onScreen("serverTab_fra").left());
  EXPECT_LT(onScreen("serverTab_fra").left(), onScreen("serverTab_ams").left());
  EXPECT_LT(onScreen("modeTab_tcp").left(), onScreen("modeTab_udp").left());

  set([](ScreenModels& m, HomePageState& s) { setConnected(m, s, false); });
  // Disconnected, the highlight goes back from the server that was in use to the choice, which is
  // still automatic.
  EXPECT_TRUE(item("serverTab_auto")->property("selected").toBool());
  for (QQuickItem* note : notes) EXPECT_FALSE(note->isVisible());
}

TEST_F(HomePageView, TheSubscriptionBoxReadsTheQuotaAndTheEnd) {
  struct Case {
    qint64 limit;
    double percent;
    bool exceeded;
    QColor bar;  // invalid: no bar
  };
  // The bar turns amber at exactly 80 percent, while 79.9 is still green. An exceeded quota is red
  // whatever the percentage, here with just 10. A limit of 0 means that no quota is known: there
  // is no bar and the line has another text.
  const Case cases[] = {
      {50LL * 1073741824, 80, false, QColor(0xF4, 0xB0, 0x00)},
      {50LL * 1073741824, 79.9, false, QColor(0x22, 0xC5, 0x5E)},
      {50LL * 1073741824, 10, true, QColor(0xFF, 0x6B, 0x6B)},
      {0, 10, false, QColor()},
  };
  for (const Case& c : cases) {
    set([&](ScreenModels& m, HomePageState& s) {
      subscribed(m, s);
      m.subscription.quotaLimitBytes = c.limit;
      m.subscription.quotaPercent = c.percent;
      m.subscription.quotaExceeded = c.exceeded;
    });
    EXPECT_EQ(item("quotaBar")->isVisible(), c.bar.isValid());
    if (c.bar.isValid()) {
      EXPECT_EQ(item("quotaBar")->property("tone").value<QColor>(), c.bar);
      // The 35 comes from subscribed(), called in each round, and not from the percentage: with 80
      // percent given, the line still says that 35 are left.
      EXPECT_EQ(text("quotaLine"), QStringLiteral("حجم کل: 50 گیگ • باقیمانده: 35 گیگ"));
    } else {
      EXPECT_EQ(text("quotaLine"), QStringLiteral("حجم نامحدود یا ثبتنشده"));
    }
  }
  // subscribed() gives the end with a time of day, 12:00:00, which the screen leaves out.
  EXPECT_EQ(text("endDate"), QStringLiteral("2031-05-01"));
  set([](ScreenModels& m, HomePageState&) { m.subscription.subEnd = QStringLiteral("-"); });
  // A lone dash stands for an end that is not known. It is shown as three dashes, and there are
  // then no days to count.
  EXPECT_EQ(text("endDate"), QStringLiteral("---"));
  EXPECT_FALSE(item("daysLeft")->isVisible());
}

TEST_F(HomePageView, EachSignInStepShowsItsFieldsAndButtons) {
  struct Step {
    const char* step;
    HomePageState::SignInStep value;
    const char* title;
    // The fields that must be visible; the others of the five have to be hidden in this step.
    QStringList fields;
    const char* button;
    bool changeNumber;
    bool forgotPin;
  };
  const Step steps[] = {
      {"mobile",
       HomePageState::SignInStep::Mobile,
       "ورود یا ثبتنام",
       {"mobileField"},
       "ادامه",
       false,
       false},
      {"password",
       HomePageState::SignInStep::Password,
       "ورود به حساب",
       {"passwordField"},
       "ورود",
       true,
       true},
      {"otp", HomePageState::SignInStep::Otp, "کد تایید", {"codeField"}, "تایید کد", true, false},
      {"set_pin",
       HomePageState::SignInStep::SetPin,
       "انتخاب رمز",
       {"pinField", "pinConfirmField"},
       "ثبت رمز",
       true,
       false},
  };
  // The five exist at every step, shown or not: item() would throw for a field that had not been
  // made.
  const QStringList allFields = {"mobileField", "passwordField", "codeField", "pinField",
                                 "pinConfirmField"};
  for (const Step& c : steps) {
    SCOPED_TRACE(c.step);
    set([&](ScreenModels& m, HomePageState&) {
      m.signIn.loginStep = c.value;
      m.signIn.mobile = QStringLiteral("09121234567");
    });
    EXPECT_EQ(text("loginTitle"), QString::fromUtf8(c.title));
    for (const QString& field : allFields) {
      // The converted name is a temporary that lives until the whole expression ends, long enough
      // for item() to use its characters.
      EXPECT_EQ(item(field.toLatin1().constData())->isVisible(), c.fields.contains(field))
          << qPrintable(field);
    }
    EXPECT_EQ(text("loginButton"), QString::fromUtf8(c.button));
    // The badge shows the number already given, so it is absent from the step that asks for it.
    EXPECT_EQ(item("mobileBadge")->isVisible(), QLatin1String(c.step) != "mobile");
    EXPECT_EQ(item("changeNumberButton")->isVisible(), c.changeNumber);
    EXPECT_EQ(item("forgotPinButton")->isVisible(), c.forgotPin);
    settle();
    view.grabWindow().save(
        QStringLiteral(TARVOLO_SCREENSHOT_DIR "/signin_%1.png").arg(QString::fromLatin1(c.step)));

    // Filled in, each field still shows its label, above the text.
    for (const QString& field : c.fields) {
      QQuickItem* input = item(field.toLatin1().constData());
      // Any text will do to send the label up, so the same digits serve every kind of field.
      input->setProperty("text", QStringLiteral("0912"));
      QQuickItem* label = item((field + QStringLiteral("Label")).toLatin1().constData());
      EXPECT_TRUE(label->isVisible()) << qPrintable(field);
      EXPECT_EQ(label->property("text").toString(), input->property("label").toString());
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            // The cursor's rectangle is in the field's coordinates and the label's in its own, so
            // both are mapped to the scene. The label's lower edge may reach at most 2 pixels
            // below the cursor's top, and it is polled while it moves up.
            const QRectF cursor = input->property("cursorRectangle").toRectF();
            return label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).bottom() <=
                   input->mapToScene(cursor.topLeft()).y() + 2;
          },
          3000))
          << qPrintable(field) << ": the label is not above the text";
    }
    settle();
    view.grabWindow().save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/signin_%1_filled.png")
                               .arg(QString::fromLatin1(c.step)));
    // Emptied again so that nothing typed here is left in the fields for the rest of the test.
    for (const QString& field : c.fields) {
      item(field.toLatin1().constData())->setProperty("text", QString());
    }
  }
  // While busy the main button waits; the text buttons do not.
  set([](ScreenModels& m, HomePageState&) {
    m.signIn.loginStep = HomePageState::SignInStep::Password;
    setBusy(m, true);
  });
  EXPECT_FALSE(item("loginButton")->isEnabled());
  EXPECT_TRUE(item("changeNumberButton")->isEnabled());
  EXPECT_TRUE(item("forgotPinButton")->isEnabled());
  // The PIN is hidden; the code is not.
  EXPECT_EQ(item("passwordField")->property("echoMode").toInt(), 2);
  set([](ScreenModels& m, HomePageState&) { m.signIn.loginStep = HomePageState::SignInStep::Otp; });
  // 0 is TextInput.Normal, and the 2 expected of the password field is TextInput.Password.
  EXPECT_EQ(item("codeField")->property("echoMode").toInt(), 0);
}

// The names of the controls Tab visits in turn, from the first.
QStringList tabOrder(QQuickView& view, int presses) {
  QStringList visited;
  for (int i = 0; i < presses; ++i) {
    // Each press goes on from the control that has the focus, so a later press continues where
    // this function stopped.
    QTest::keyClick(&view, Qt::Key_Tab);
    // The focus can sit on an unnamed item inside a control, so the nearest named parent is
    // recorded. A question mark means that none was found or that nothing has the focus.
    QQuickItem* focused = view.activeFocusItem();
    while (focused && focused->objectName().isEmpty()) focused = focused->parentItem();
    visited << (focused ? focused->objectName() : QStringLiteral("?"));
  }
  return visited;
}

TEST_F(HomePageView, TheKeyboardReachesEveryControlInReadingOrder) {
  // Items have active focus only while their window is active; without this the walk below could
  // find none.
  view.requestActivate();
  set([](ScreenModels& m, HomePageState&) {
    m.signIn.loginStep = HomePageState::SignInStep::Password;
  });
  settle();
  EXPECT_EQ(tabOrder(view, 5), QStringList({"reportLink", "passwordField", "loginButton",
                                            "changeNumberButton", "forgotPinButton"}));

  set([](ScreenModels& m, HomePageState& s) { subscribed(m, s); });
  settle();
  const QStringList order = tabOrder(view, 9);
  // Within their groups the server tabs, and TCP before UDP, are visited from left to right, as
  // they are laid out, although the rest of the screen reads from right to left.
  EXPECT_EQ(order.mid(0, 9), QStringList({"reportLink", "signOutButton", "powerButton",
                                          "serverTab_auto", "serverTab_fra", "serverTab_ams",
                                          "modeTab_tcp", "modeTab_udp", "modeTab_auto"}));
  // Space presses the control that has the focus.
  QTest::keyClick(&view, Qt::Key_Tab);
  // This tenth press continues from modeTab_auto, the last stop of the walk above.
  EXPECT_EQ(view.activeFocusItem()->objectName(), QStringLiteral("renewButton"));
  QTest::keyClick(&view, Qt::Key_Space);
  // A single call on record also shows that moving the focus through the other controls asked
  // nothing of the application.
  EXPECT_EQ(actions.calls, QStringList({"openPurchasePage"}));

  // Screen readers hear Persian names.
  for (const auto& [name, spoken] : {std::pair{"powerButton", "اتصال"},
                                     {"signOutButton", "خروج از حساب"},
                                     {"renewButton", "خرید / تمدید اشتراک"},
                                     {"statusTitle", "اشتراک فعال است"}}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item(name));
    // Stops here on null, because the next line reads the name through this pointer.
    ASSERT_NE(accessible, nullptr) << name;
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(spoken)) << name;
  }
  const QRectF title = onScreen("statusTitle");
  const QRectF panel = onScreen("mainPanel");
  EXPECT_NEAR(title.right(), panel.right() - 16, 1.0) << "the title starts at the right";
}

TEST_F(HomePageView, CardsForAnUpdateAndANoticeShowSignedInOrOut) {
  // Both cards are made from the start and merely hidden, or item() would throw.
  EXPECT_FALSE(item("updateCard")->isVisible());
  EXPECT_FALSE(item("noticeCard")->isVisible());
  set([](ScreenModels& m, HomePageState&) {
    m.metadata.updateAvailable = true;
    m.metadata.noticeEnabled = true;
    m.metadata.noticeBody = QStringLiteral(" ");
  });
  EXPECT_TRUE(item("updateCard")->isVisible());
  // Without a message of its own the card shows this built-in text. Once updateMessage is set,
  // further down, it shows that instead.
  EXPECT_EQ(item("updateCard")->property("text").toString(),
            QStringLiteral("برای دریافت نسخه جدید، برنامه را بروزرسانی کنید."));
  EXPECT_FALSE(item("noticeCard")->isVisible()) << "a blank body shows no notice";
  set([](ScreenModels& m, HomePageState&) {
    m.metadata.noticeBody = QStringLiteral("سرورها امشب بهروز میشوند.");
    m.metadata.updateMessage = QStringLiteral("نسخه 1.2 آماده است.");
  });
  // Needed before the positions are compared, since the notice that now appears changes the
  // layout.
  settle();
  EXPECT_TRUE(item("noticeCard")->isVisible());
  EXPECT_EQ(item("updateCard")->property("text").toString(), QStringLiteral("نسخه 1.2 آماده است."));
  EXPECT_LT(onScreen("updateCard").top(), onScreen("noticeCard").top());
  view.grabWindow().save(QStringLiteral(TARVOLO_SCREENSHOT_DIR "/cards_signed_out.png"));
}

// Texts from the panel are shown as they are written: markup is never
// read, so a notice cannot style the screen or make it fetch an image.
TEST_F(HomePageView, EveryTextOfTheScreenIsPlain) {
  set([](ScreenModels& m, HomePageState&) {
    m.metadata.noticeEnabled = true;
    m.metadata.noticeTitle = QStringLiteral("<b>title</b>");
    m.metadata.noticeBody = QStringLiteral("<img src=\"http://198.18.0.9/x.png\">body");
  });
  settle();
  // An assertion, since the loop below would prove nothing about the markup if the card that holds
  // it were not shown.
  ASSERT_TRUE(item("noticeCard")->isVisible());
  int texts = 0;
  for (QQuickItem* text : view.rootObject()->findChildren<QQuickItem*>()) {
    // The input fields' own placeholders show nothing of the panel's.
    if (!text->inherits("QQuickText") || text->inherits("QQuickPlaceholderText")) continue;
    ++texts;
    // 0 is Text.PlainText. The default of a Text item is AutoText, 2, which reads a string that
    // looks like markup as markup, so a text that does not set its format fails here.
    EXPECT_EQ(text->property("textFormat").toInt(), 0)
        << text->metaObject()->className() << " " << qPrintable(text->property("text").toString());
  }
  // A loop that met no text would pass without checking anything; the count shows that it did find
  // the screen's texts.
  EXPECT_GT(texts, 10);
}

}  // namespace
}  // namespace tarvolo
