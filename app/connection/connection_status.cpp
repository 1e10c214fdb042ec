/*
 * Translates each outcome of a connect, disconnect, reconciliation or recovery into what the
 * screen shows: the phase, the busy and offline flags, and a title with its text on the status
 * line. Functions that change the phase or flags do so before they post their pair. Failures are
 * posted with a mark of their own, which lets the pair outlast a later reconciliation that finds
 * nothing new. The end of the code holds two helpers that return the phase to Idle without posting
 * a pair themselves.
 */
#include "connection/connection_status.h"

#include "state/subscription_status.h"

namespace tarvolo::connection_status {
namespace {

const QString kConnectedTitle = QStringLiteral("اتصال برقرار است");
const QString kConnectedTo = QStringLiteral("متصل به ");
const QString kNoInternetTitle = QStringLiteral("اینترنت فعال نیست");

using Phase = ConnectionModel::Phase;

void setOffline(HomePageState& state, bool offline) { state.statusLine().setOffline(offline); }
// Posts `pair` as the connection's news (state/status_line.h: always shown).
void show(HomePageState& state, const StatusPair& pair) { state.statusLine().show(pair); }
// Posts `pair`, which tells of a failed connect or recovery, as news.
void showFailed(HomePageState& state, const StatusPair& pair) {
  state.statusLine().show(pair, true);
}

// "متصل به " and the server's name, or the general text without one.
QString runningText(const HomePageState& state) {
  const QString& name = state.connection().serverName();
  if (name.isEmpty()) return QStringLiteral("مسیر امن بازی فعال است.");
  return kConnectedTo + name;
}

// The pair without a tunnel: what the account allows.
StatusPair idlePair(const HomePageState& state) {
  // The order decides. A subscription wins over an exceeded quota, and that over having none. With
  // no subscription and the quota exceeded, a signed-in user gets the exhausted pair, while a
  // signed-out one falls through to kIdle.
  if (state.subscription().hasSub) return subscription_status::ready(state);
  if (state.subscription().quotaExceeded && state.signedIn())
    return subscription_status::exhausted();
  // What the account has, never the pair that asks to sign in.
  if (state.signedIn()) return subscription_status::none();
  return StatusLine::kIdle;
}

// Clears the offline flag, so the failure functions below do not use it: showNoInternet and
// showRecoveryFailed raise that flag, and showFailure leaves it as it was.
void enterIdle(ConnectionModel& model, HomePageState& state) {
  model.enter(Phase::Idle, state.statusLine());
  model.setBusy(false);
  setOffline(state, false);
}

}  // namespace

void showSignedOut(ConnectionModel& /*model*/, HomePageState& state) {
  show(state,
       {QStringLiteral("ابتدا وارد شوید"), QStringLiteral("شماره موبایل خود را وارد کنید.")});
}

// Holds the busy flag until an outcome releases it, so each way out of a connect that stays on
// screen has to pass through a function that clears it.
void showConnecting(ConnectionModel& model, HomePageState& state) {
  model.setBusy(true);
  model.enter(Phase::Connecting, state.statusLine());
  show(state,
       {QStringLiteral("در حال اتصال"), QStringLiteral("در حال پیدا کردن بهترین مسیر اتصال...")});
}

void showTrialWait(ConnectionModel& /*model*/, HomePageState& state) {
  // Keeps the title already on the screen and replaces only the text below it.
  show(state,
       {state.statusTitle(), QStringLiteral("اشتراک آماده شد؛ در حال آمادهسازی مسیر اتصال...")});
}

void showConnected(ConnectionModel& model, HomePageState& state) {
  model.enter(Phase::Connected, state.statusLine());
  model.setBusy(false);
  setOffline(state, false);
  // Uses the name without the empty check of runningText; the caller has to set the server first,
  // as attempt does in the same update.
  show(state, {kConnectedTitle, kConnectedTo + state.connection().serverName()});
}

void showNoInternet(ConnectionModel& model, HomePageState& state) {
  model.setBusy(false);
  model.enter(Phase::Idle, state.statusLine());
  setOffline(state, true);
  showFailed(state, {kNoInternetTitle,
                     QStringLiteral("تونل بسته شد؛ پس از برگشت اینترنت دوباره متصل شوید.")});
}

void showFailure(ConnectionModel& model, HomePageState& state, const QString& failure) {
  model.setBusy(false);
  model.enter(Phase::Idle, state.statusLine());
  // Title and text are chosen by two separate searches in the failure's wording, so rewording a
  // failure elsewhere can change what is shown. "اتصال برقرار نشد." contains neither word and gets
  // the general title and text; a failure that names the session gets the general title with the
  // request to sign in again.
  const QString title = failure.contains(QStringLiteral("اینترنت"))
                            ? kNoInternetTitle
                            : QStringLiteral("اتصال ناموفق");
  const QString text =
      failure.contains(QStringLiteral("نشست"))
          ? QStringLiteral("دوباره وارد شوید.")
          : QStringLiteral("مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.");
  showFailed(state, {title, text});
}

void showIdle(ConnectionModel& model, HomePageState& state) {
  enterIdle(model, state);
  show(state, idlePair(state));
}

void showNoTunnelFound(ConnectionModel& model, HomePageState& state) {
  // Read before enterIdle, which overwrites the phase. From Connected the idle pair is posted as
  // news; after showNoInternet the phase is already Idle, so the pair goes through showFinding and
  // the failure stays readable.
  const bool changed = state.connection().phase() != Phase::Idle;
  enterIdle(model, state);
  if (changed) {
    show(state, idlePair(state));
  } else {
    // What the reconciliation found when nothing changed: a failure's
    // pair shown stays (state/status_line.h).
    state.statusLine().showFinding(idlePair(state));
  }
}

void showFoundRunning(ConnectionModel& model, HomePageState& state) {
  model.enter(Phase::Connected, state.statusLine());
  model.setBusy(false);
  setOffline(state, false);
  show(state, {kConnectedTitle, runningText(state)});
}

void showRecovering(ConnectionModel& model, HomePageState& state) {
  model.enter(Phase::Recovering, state.statusLine());
  model.setBusy(true);
  setOffline(state, true);
  show(state, {QStringLiteral("در حال بازیابی اتصال"),
               QStringLiteral("اختلال کوتاه شناسایی شد؛ اتصال بهصورت خودکار بازیابی میشود...")});
}

void showReconnected(ConnectionModel& model, HomePageState& state) {
  showFoundRunning(model, state);
}

void showBackOnline(ConnectionModel& /*model*/, HomePageState& state) {
  // The phase and the busy flag are left alone: the connection itself did not change, only the
  // network's answer.
  setOffline(state, false);
  show(state, {kConnectedTitle, runningText(state)});
}

void showRecoveryFailed(ConnectionModel& model, HomePageState& state) {
  model.enter(Phase::Idle, state.statusLine());
  model.setBusy(false);
  setOffline(state, true);
  showFailed(state, {QStringLiteral("اتصال قطع شد"),
                     QStringLiteral("مسیر سالمی پیدا نشد؛ پس از بررسی اینترنت دوباره متصل شوید.")});
}

}  // namespace tarvolo::connection_status

namespace tarvolo {

// Does nothing after showConnected, showFailure or showIdle, which have already left Connecting.
// It matters when a connect ends without any of them, as when attempt finds the screen detached.
ConnectEnds::~ConnectEnds() {
  if (m_model.phase() == ConnectionModel::Phase::Connecting)
    m_model.enter(ConnectionModel::Phase::Idle, m_state.statusLine());
}

void forgetConnection(ConnectionModel& model, HomePageState& state, ConnectionRun& run) {
  model.enter(ConnectionModel::Phase::Idle, state.statusLine());
  run.forgetRecoveries();
}

}  // namespace tarvolo
