#include "state/subscription_status.h"

namespace tarvolo::subscription_status {
namespace {

const QString kNoInternetTitle = QStringLiteral("اینترنت فعال نیست");

}  // namespace

QString activeTitle(const HomePageState& state) {
  return state.isTrial() ? QStringLiteral("اشتراک تست فعال است")
                         : QStringLiteral("اشتراک فعال است");
}

void showReady(HomePageState& state) {
  state.statusTitle = activeTitle(state);
  state.statusText = QStringLiteral("برای اتصال آمادهاید.");
}

void showNone(HomePageState& state) {
  state.statusTitle = QStringLiteral("اشتراک فعال ندارید");
  state.statusText = QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید.");
}

void showReadyOrNone(HomePageState& state) {
  if (state.subscription().hasSub) {
    showReady(state);
  } else {
    showNone(state);
  }
}

void showExhausted(HomePageState& state) {
  state.statusTitle = QStringLiteral("حجم اشتراک تمام شده");
  state.statusText = QStringLiteral("برای تمدید، دکمه خرید / تمدید اشتراک را بزنید.");
}

void showPanelUnreachable(HomePageState& state) {
  state.offline = true;
  if (state.subscription().hasSub) {
    state.statusTitle = activeTitle(state);
    state.statusText = QStringLiteral(
        "اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.");
  } else {
    state.statusTitle = QStringLiteral("ارتباط با پنل برقرار نشد");
    state.statusText = QStringLiteral("اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید.");
  }
}

void showOffline(HomePageState& state) {
  state.offline = true;
  if (state.signedIn() && state.subscription().hasSub) {
    state.statusTitle = activeTitle(state);
    state.statusText = QStringLiteral("حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.");
  } else if (!state.signedIn()) {
    state.statusTitle = kNoInternetTitle;
    state.statusText = QStringLiteral("اتصال اینترنت را بررسی کنید.");
  } else {
    state.statusTitle = kNoInternetTitle;
    state.statusText = QStringLiteral("برای بروزرسانی وضعیت اشتراک، اینترنت را بررسی کنید.");
  }
}

void showSessionExpired(HomePageState& state) {
  state.statusTitle = QStringLiteral("نشست منقضی شده");
  state.statusText = QStringLiteral("برای امنیت، دوباره وارد حساب شوید.");
}

void showBlocked(HomePageState& state) {
  state.statusTitle = QStringLiteral("حساب مسدود است");
  state.statusText = QStringLiteral("برای بررسی وضعیت حساب با پشتیبانی تماس بگیرید.");
}

void showTrialStarting(HomePageState& state) {
  state.busy = true;
  state.statusTitle = QStringLiteral("فعالسازی تست");
  state.statusText = QStringLiteral("اشتراک تست در حال آمادهسازی است...");
}

void showTrialActivated(HomePageState& state) {
  state.statusTitle = QStringLiteral("اشتراک تست فعال شد");
  state.statusText = QStringLiteral("چند ثانیه برای آمادهسازی اتصال صبر کنید.");
}

}  // namespace tarvolo::subscription_status
