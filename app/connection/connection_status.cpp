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

// "متصل به " and the server's name, or the general text without one.
QString runningText(const HomePageState& state) {
  const QString& name = state.connection().serverName();
  if (name.isEmpty()) return QStringLiteral("مسیر امن بازی فعال است.");
  return kConnectedTo + name;
}

}  // namespace

void showSignedOut(HomePageState& state) {
  state.statusTitle = QStringLiteral("ابتدا وارد شوید");
  state.statusText = QStringLiteral("شماره موبایل خود را وارد کنید.");
}

void showConnecting(HomePageState& state) {
  state.busy = true;
  enter(state, Phase::Connecting);
  state.statusTitle = QStringLiteral("در حال اتصال");
  state.statusText = QStringLiteral("در حال پیدا کردن بهترین مسیر اتصال...");
}

void showTrialWait(HomePageState& state) {
  state.statusText = QStringLiteral("اشتراک آماده شد؛ در حال آمادهسازی مسیر اتصال...");
}

void showConnected(HomePageState& state) {
  enter(state, Phase::Connected);
  state.busy = false;
  state.offline = false;
  state.statusTitle = kConnectedTitle;
  state.statusText = kConnectedTo + state.connection().serverName();
}

void showNoInternet(HomePageState& state) {
  state.busy = false;
  enter(state, Phase::Idle);
  state.offline = true;
  state.statusTitle = kNoInternetTitle;
  state.statusText = QStringLiteral("تونل بسته شد؛ پس از برگشت اینترنت دوباره متصل شوید.");
}

void showFailure(HomePageState& state, const QString& failure) {
  state.busy = false;
  enter(state, Phase::Idle);
  state.statusTitle = failure.contains(QStringLiteral("اینترنت")) ? kNoInternetTitle
                                                                  : QStringLiteral("اتصال ناموفق");
  state.statusText =
      failure.contains(QStringLiteral("نشست"))
          ? QStringLiteral("دوباره وارد شوید.")
          : QStringLiteral("مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.");
}

void showIdle(HomePageState& state) {
  enter(state, Phase::Idle);
  state.busy = false;
  state.offline = false;
  if (state.subscription().hasSub) {
    subscription_status::showReady(state);
  } else if (state.subscription().quotaExceeded && state.signedIn()) {
    subscription_status::showExhausted(state);
  } else if (state.signedIn()) {
    // What the account has, never the pair that asks to sign in.
    subscription_status::showNone(state);
  } else {
    state.statusTitle = QStringLiteral("آماده اتصال");
    state.statusText = QStringLiteral("برای شروع وارد شوید.");
  }
}

void showFoundRunning(HomePageState& state) {
  enter(state, Phase::Connected);
  state.busy = false;
  state.offline = false;
  state.statusTitle = kConnectedTitle;
  state.statusText = runningText(state);
}

void showRecovering(HomePageState& state) {
  enter(state, Phase::Recovering);
  state.busy = true;
  state.offline = true;
  state.statusTitle = QStringLiteral("در حال بازیابی اتصال");
  state.statusText =
      QStringLiteral("اختلال کوتاه شناسایی شد؛ اتصال بهصورت خودکار بازیابی میشود...");
}

void showReconnected(HomePageState& state) { showFoundRunning(state); }

void showBackOnline(HomePageState& state) {
  state.offline = false;
  state.statusTitle = kConnectedTitle;
  state.statusText = runningText(state);
}

void showRecoveryFailed(HomePageState& state) {
  enter(state, Phase::Idle);
  state.busy = false;
  state.offline = true;
  state.statusTitle = QStringLiteral("اتصال قطع شد");
  state.statusText = QStringLiteral("مسیر سالمی پیدا نشد؛ پس از بررسی اینترنت دوباره متصل شوید.");
}

}  // namespace tarvolo::connection_status
