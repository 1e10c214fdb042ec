/*
 * Turns the raw fields of the models into the texts, tabs and states the screen draws, and
 * announces when they are to be read again. The getters work their results out anew at each call
 * and store nothing, so a value on screen is as old as the last signal that covers it. Most fields
 * share changed(), while the quality readout compares old with new and signals figure by figure.
 * Every emission here depends on m_attached: what happens while detached is not queued for later.
 */
#include "state/home_page_state.h"

#include <QDateTime>
#include <QVariantMap>
#include <utility>

#include "platform/app_version.h"
#include "state/screen_models.h"
#include "state/subscription_texts.h"

namespace tarvolo {

HomePageState::HomePageState(const ScreenModels& models)
    : mobileInput(new TextInput(this)),
      passwordInput(new TextInput(this)),
      codeInput(new TextInput(this)),
      pinInput(new TextInput(this)),
      pinConfirmInput(new TextInput(this)),
      m_connection(models.connection),
      m_subscription(models.subscription),
      m_signIn(models.signIn),
      m_metadata(models.metadata),
      m_serverChoice(models.serverChoice),
      m_link(models.link) {}

std::unique_ptr<HomePageState> HomePageState::createState(const ScreenModels& models) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<HomePageState>(new HomePageState(models));
}

bool HomePageState::isTrial() const {
  const SubscriptionModel& sub = m_subscription;
  if (!sub.hasSub) return false;
  if (sub.subSource == QLatin1String("trial")) return true;
  // A gift counts as a trial only without a real plan: an id that is empty, "null" or "0" gives
  // true, while "12" gives false.
  if (sub.subSource == QLatin1String("gift")) {
    return sub.subPlanId.isEmpty() || sub.subPlanId == QLatin1String("null") ||
           sub.subPlanId == QLatin1String("0");
  }
  return false;
}

QString HomePageState::daysLeftText() const {
  return subscription_texts::daysLeftText(m_subscription.subEnd, QDateTime::currentDateTime());
}

QString HomePageState::endDateText() const {
  return subscription_texts::endDateText(m_subscription.subEnd);
}

QVariantList HomePageState::serverTabs() const {
  constexpr int kShownServers = 3;
  QVariantList tabs;
  tabs << QVariantMap{
      {QStringLiteral("serverId"), QStringLiteral("auto")},
      {QStringLiteral("label"), serverDisplayName(QStringLiteral("auto"), QStringLiteral("Auto"))}};
  // mid() stops at the list's end: five servers give four tabs with "auto", two give three, and an
  // empty list leaves "auto" alone.
  for (const ServerChoice& server : m_serverChoice.servers.mid(0, kShownServers)) {
    tabs << QVariantMap{
        {QStringLiteral("serverId"), server.serverId},
        {QStringLiteral("label"), serverDisplayName(server.serverId, server.serverName)}};
  }
  return tabs;
}

QString HomePageState::highlightedServerId() const {
  // While connected with no server id known, the stored choice is highlighted instead.
  if (m_connection.connected() && !m_connection.serverId().isEmpty())
    return m_connection.serverId();
  return m_serverChoice.selectedServer;
}

QVariantList HomePageState::modeTabs() {
  QVariantList tabs;
  // The first element spells out std::pair because the list's type is deduced from it; the bare
  // braces after it have no type of their own.
  for (const auto& [value, label] : {std::pair{"tcp", "TCP"}, {"udp", "UDP"}, {"auto", "Auto"}}) {
    tabs << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                        {QStringLiteral("label"), QString::fromLatin1(label)}};
  }
  return tabs;
}

// The order of the tests decides: a tunnel that is up wins over busy(), so work done while
// connected does not change the button.
HomePageState::PowerState HomePageState::powerState() const {
  if (m_connection.connected()) return PowerState::Connected;
  if (busy()) return m_subscription.hasSub ? PowerState::Connecting : PowerState::Working;
  if (m_subscription.hasSub) return PowerState::Ready;
  return signedIn() ? PowerState::NoSubscription : PowerState::SignedOut;
}

HomePageState::QuotaLevel HomePageState::quotaLevel() const {
  constexpr double kHighPercent = 80;
  // The flag wins over the figure: with it set, 50 % is still Exceeded; without it, 100 % is only
  // High.
  if (m_subscription.quotaExceeded) return QuotaLevel::Exceeded;
  return m_subscription.quotaPercent >= kHighPercent ? QuotaLevel::High : QuotaLevel::Normal;
}

QString HomePageState::quotaLineText() const {
  return subscription_texts::quotaLineText(m_subscription.quotaLimitBytes,
                                           m_subscription.quotaRemainingBytes);
}

QString HomePageState::updateText() const {
  // Trimming serves the test only; a message with visible text is returned with its spaces.
  return m_metadata.updateMessage.trimmed().isEmpty()
             ? QStringLiteral("برای دریافت نسخه جدید، برنامه را بروزرسانی کنید.")
             : m_metadata.updateMessage;
}

bool HomePageState::update(const std::function<void(HomePageState&)>& change) {
  // Tested before `change` runs, so a refused update leaves no side effects of the callback
  // either.
  if (!m_attached) return false;
  change(*this);
  emit changed();
  return true;
}

QVariantList HomePageState::pingHistory() const {
  QVariantList history;
  for (const int roundTrip : m_link.history) history << roundTrip;
  return history;
}

QString HomePageState::linkNoticeText() const {
  switch (m_link.condition) {
    case LinkCondition::Unstable:
      return QStringLiteral("اتصال ناپایدار؛ سرور دیگری را امتحان کنید.");
    case LinkCondition::NoAnswer:
      return QStringLiteral("پاسخی از سرور نمی‌رسد.");
    default:
      return {};
  }
}

void HomePageState::linkChangedFrom(const LinkReadout& before) {
  const LinkReadout& readout = m_link;
  // m_link already holds the new values here, so the caller must copy the readout before writing
  // to it. If only the ping goes from 40 to 42, pingMsChanged and then linkChanged are emitted.
  if (readout == before || !m_attached) return;
  if (readout.condition != before.condition) emit linkConditionChanged();
  if (readout.pingMs != before.pingMs) emit pingMsChanged();
  if (readout.jitterMs != before.jitterMs) emit jitterMsChanged();
  if (readout.lossPercent != before.lossPercent) emit lossPercentChanged();
  if (readout.history != before.history) emit pingHistoryChanged();
  emit linkChanged();
}

void HomePageState::redraw() {
  if (m_attached) emit changed();
}

void HomePageState::snack(const QString& text) {
  if (m_attached) emit snackRequested(text);
}

QString HomePageState::appVersion() { return programVersion(); }

}  // namespace tarvolo
