#include "account/sign_in_status.h"

namespace tarvolo::sign_in_status {
namespace {

void show(HomePageState& state, const QString& title, const QString& text) {
  state.statusLine().show({title, text});
}

}  // namespace

void showCheckingNumber(HomePageState& state, bool reset) {
  show(state, reset ? QStringLiteral("بازیابی رمز") : QStringLiteral("در حال بررسی شماره"),
       QStringLiteral("چند لحظه صبر کنید..."));
}

void showPinAsked(HomePageState& state) {
  show(state, QStringLiteral("رمز عبور را وارد کنید"),
       QStringLiteral("برای ورود، رمز ۴ رقمی را بزنید."));
}

void showCodeSent(HomePageState& state) {
  show(state, QStringLiteral("کد پیامک را وارد کنید"),
       QStringLiteral("کد تایید برای شما ارسال شد."));
}

void showPanelUnreachable(HomePageState& state) {
  state.statusLine().setOffline(true);
  show(state, QStringLiteral("اینترنت فعال نیست"), kPanelUnreachable);
}

void showChoosePin(HomePageState& state) {
  show(state, QStringLiteral("انتخاب رمز عبور"),
       QStringLiteral("یک رمز ۴ رقمی برای ورودهای بعدی انتخاب کنید."));
}

void showNumberAsked(HomePageState& state) {
  show(state, QStringLiteral("ورود به حساب"), QStringLiteral("شماره موبایل را وارد کنید."));
}

void showSignedOut(HomePageState& state) {
  show(state, QStringLiteral("آماده ورود"), QStringLiteral("شماره موبایل خود را وارد کنید."));
}

}  // namespace tarvolo::sign_in_status
