#include "connection/connection_status.h"

#include "connection/connection_model_writer.h"
#include "state/subscription_status.h"

namespace tarvolo::connection_status {
namespace {

const QString kConnectedTitle = QStringLiteral("اتصال برقرار است");
const QString kConnectedTo = QStringLiteral("متصل به ");
const QString kNoInternetTitle = QStringLiteral("اینترنت فعال نیست");

using Phase = ConnectionModel::Phase;

void enter(HomePageState& state, Phase phase) { ConnectionModelWriter(state).enter(phase); }
void setBusy(HomePageState& state, bool busy) { ConnectionModelWriter(state).setBusy(busy); }
void setOffline(HomePageState& state, bool offline) {
  ConnectionModelWriter(state).setOffline(offline);
}
void show(HomePageState& state, const StatusPair& pair) {
  ConnectionModelWriter(state).showStatus(pair);
}
void showFailed(HomePageState& state, const StatusPair& pair) {
  ConnectionModelWriter(state).showFailureStatus(pair);
}

// "متصل به " and the server's name, or the general text without one.
QString runningText(const HomePageState& state) {
  const QString& name = state.connection().serverName();
  if (name.isEmpty()) return QStringLiteral("مسیر امن بازی فعال است.");
  return kConnectedTo + name;
}

// The pair without a tunnel: what the account allows.
StatusPair idlePair(const HomePageState& state) {
  if (state.subscription().hasSub) return subscription_status::ready(state);
  if (state.subscription().quotaExceeded && state.signedIn())
    return subscription_status::exhausted();
  // What the account has, never the pair that asks to sign in.
  if (state.signedIn()) return subscription_status::none();
  return StatusLine::kIdle;
}

void enterIdle(HomePageState& state) {
  enter(state, Phase::Idle);
  setBusy(state, false);
  setOffline(state, false);
}

}  // namespace

void showSignedOut(HomePageState& state) {
  show(state,
       {QStringLiteral("ابتدا وارد شوید"), QStringLiteral("شماره موبایل خود را وارد کنید.")});
}

void showConnecting(HomePageState& state) {
  setBusy(state, true);
  enter(state, Phase::Connecting);
  show(state,
       {QStringLiteral("در حال اتصال"), QStringLiteral("در حال پیدا کردن بهترین مسیر اتصال...")});
}

void showTrialWait(HomePageState& state) {
  show(state,
       {state.statusTitle(), QStringLiteral("اشتراک آماده شد؛ در حال آمادهسازی مسیر اتصال...")});
}

void showConnected(HomePageState& state) {
  enter(state, Phase::Connected);
  setBusy(state, false);
  setOffline(state, false);
  show(state, {kConnectedTitle, kConnectedTo + state.connection().serverName()});
}

void showNoInternet(HomePageState& state) {
  setBusy(state, false);
  enter(state, Phase::Idle);
  setOffline(state, true);
  showFailed(state, {kNoInternetTitle,
                     QStringLiteral("تونل بسته شد؛ پس از برگشت اینترنت دوباره متصل شوید.")});
}

void showFailure(HomePageState& state, const QString& failure) {
  setBusy(state, false);
  enter(state, Phase::Idle);
  const QString title = failure.contains(QStringLiteral("اینترنت"))
                            ? kNoInternetTitle
                            : QStringLiteral("اتصال ناموفق");
  const QString text =
      failure.contains(QStringLiteral("نشست"))
          ? QStringLiteral("دوباره وارد شوید.")
          : QStringLiteral("مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.");
  showFailed(state, {title, text});
}

void showIdle(HomePageState& state) {
  enterIdle(state);
  show(state, idlePair(state));
}

void showNoTunnelFound(HomePageState& state) {
  const bool changed = state.connection().phase() != Phase::Idle;
  enterIdle(state);
  if (changed) {
    show(state, idlePair(state));
  } else {
    ConnectionModelWriter(state).showFinding(idlePair(state));
  }
}

void showFoundRunning(HomePageState& state) {
  enter(state, Phase::Connected);
  setBusy(state, false);
  setOffline(state, false);
  show(state, {kConnectedTitle, runningText(state)});
}

void showRecovering(HomePageState& state) {
  enter(state, Phase::Recovering);
  setBusy(state, true);
  setOffline(state, true);
  show(state, {QStringLiteral("در حال بازیابی اتصال"),
               QStringLiteral("اختلال کوتاه شناسایی شد؛ اتصال بهصورت خودکار بازیابی میشود...")});
}

void showReconnected(HomePageState& state) { showFoundRunning(state); }

void showBackOnline(HomePageState& state) {
  setOffline(state, false);
  show(state, {kConnectedTitle, runningText(state)});
}

void showRecoveryFailed(HomePageState& state) {
  enter(state, Phase::Idle);
  setBusy(state, false);
  setOffline(state, true);
  showFailed(state, {QStringLiteral("اتصال قطع شد"),
                     QStringLiteral("مسیر سالمی پیدا نشد؛ پس از بررسی اینترنت دوباره متصل شوید.")});
}

}  // namespace tarvolo::connection_status
