/*
 * Builds the title and text pairs that describe the account's subscription, from fixed Persian
 * wording and, where the wording varies, from the state handed in. Nothing is kept or posted here:
 * the caller gets a StatusPair by value and decides where it goes. The pairs that show an active
 * subscription share activeTitle(), so a trial differs from another subscription only in its
 * title.
 */
#include "state/subscription_status.h"

namespace tarvolo::subscription_status {
namespace {

// Shared by the two offline pairs that have no subscription to show.
const QString kNoInternetTitle = QStringLiteral("اینترنت فعال نیست");

}  // namespace

QString activeTitle(const HomePageState& state) {
  return state.isTrial() ? QStringLiteral("اشتراک تست فعال است")
                         : QStringLiteral("اشتراک فعال است");
}

StatusPair ready(const HomePageState& state) {
  return {activeTitle(state), QStringLiteral("برای اتصال آمادهاید.")};
}

StatusPair none() {
  return {QStringLiteral("اشتراک فعال ندارید"),
          QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید.")};
}

StatusPair readyOrNone(const HomePageState& state) {
  return state.subscription().hasSub ? ready(state) : none();
}

StatusPair exhausted() {
  return {QStringLiteral("حجم اشتراک تمام شده"),
          QStringLiteral("برای تمدید، دکمه خرید / تمدید اشتراک را بزنید.")};
}

// With a subscription the title stays the active one, so a failed refresh does not read as a lost
// subscription.
StatusPair panelUnreachable(const HomePageState& state) {
  if (state.subscription().hasSub) {
    return {activeTitle(state),
            QStringLiteral("اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش "
                           "داده میشود.")};
  }
  return {QStringLiteral("ارتباط با پنل برقرار نشد"),
          QStringLiteral("اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید.")};
}

// hasSub counts only while signed in, so a flag left in the state cannot show an active title to a
// signed-out user. Only the signed-in text without a subscription speaks of refreshing its status.
StatusPair offline(const HomePageState& state) {
  if (state.signedIn() && state.subscription().hasSub) {
    return {activeTitle(state),
            QStringLiteral("حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.")};
  }
  if (!state.signedIn()) return {kNoInternetTitle, QStringLiteral("اتصال اینترنت را بررسی کنید.")};
  return {kNoInternetTitle, QStringLiteral("برای بروزرسانی وضعیت اشتراک، اینترنت را بررسی کنید.")};
}

StatusPair sessionExpired() {
  return {QStringLiteral("نشست منقضی شده"), QStringLiteral("برای امنیت، دوباره وارد حساب شوید.")};
}

StatusPair blocked() {
  return {QStringLiteral("حساب مسدود است"),
          QStringLiteral("برای بررسی وضعیت حساب با پشتیبانی تماس بگیرید.")};
}

StatusPair trialStarting() {
  return {QStringLiteral("فعالسازی تست"), QStringLiteral("اشتراک تست در حال آمادهسازی است...")};
}

StatusPair trialActivated() {
  return {QStringLiteral("اشتراک تست فعال شد"),
          QStringLiteral("چند ثانیه برای آمادهسازی اتصال صبر کنید.")};
}

}  // namespace tarvolo::subscription_status
