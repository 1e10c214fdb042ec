/*
 * Writes the title and text of a sign-in step into the state it is given. Two functions also raise
 * a flag: the number check sets `busy`, and the unreachable panel sets `offline`. Nothing here
 * lowers either flag again, so that is left to the caller, and a later status pair leaves an
 * earlier flag standing.
 */
#include "account/sign_in_status.h"

namespace tarvolo::sign_in_status {

void showCheckingNumber(HomePageState& state, bool reset) {
  state.busy = true;
  state.statusTitle = reset ? QStringLiteral("بازیابی رمز") : QStringLiteral("در حال بررسی شماره");
  state.statusText = QStringLiteral("چند لحظه صبر کنید...");
}

void showPinAsked(HomePageState& state) {
  state.statusTitle = QStringLiteral("رمز عبور را وارد کنید");
  state.statusText = QStringLiteral("برای ورود، رمز ۴ رقمی را بزنید.");
}

void showCodeSent(HomePageState& state) {
  state.statusTitle = QStringLiteral("کد پیامک را وارد کنید");
  state.statusText = QStringLiteral("کد تایید برای شما ارسال شد.");
}

void showPanelUnreachable(HomePageState& state) {
  state.offline = true;
  state.statusTitle = QStringLiteral("اینترنت فعال نیست");
  // Shares its wording with the message constant, so a change there also changes this status text.
  state.statusText = kPanelUnreachable;
}

void showChoosePin(HomePageState& state) {
  state.statusTitle = QStringLiteral("انتخاب رمز عبور");
  state.statusText = QStringLiteral("یک رمز ۴ رقمی برای ورودهای بعدی انتخاب کنید.");
}

void showNumberAsked(HomePageState& state) {
  state.statusTitle = QStringLiteral("ورود به حساب");
  state.statusText = QStringLiteral("شماره موبایل را وارد کنید.");
}

void showSignedOut(HomePageState& state) {
  state.statusTitle = QStringLiteral("آماده ورود");
  state.statusText = QStringLiteral("شماره موبایل خود را وارد کنید.");
}

}  // namespace tarvolo::sign_in_status
