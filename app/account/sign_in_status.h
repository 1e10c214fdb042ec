#pragma once

#include <QString>

#include "state/home_page_state.h"

// Every text of the sign-in: the status pairs of its steps (each posts its
// pair as the sign-in's news on the status line, without a screen update:
// the caller applies it in its own) and its messages.
namespace tarvolo::sign_in_status {

// Messages, shown at the bottom of the window.
inline const QString kInvalidMobile = QStringLiteral("شماره موبایل معتبر نیست.");
inline const QString kRequestFailed = QStringLiteral("درخواست ناموفق بود.");
inline const QString kCodeDigits = QStringLiteral("کد ۶ رقمی را وارد کنید.");
inline const QString kInvalidCode = QStringLiteral("کد تایید نامعتبر است.");
inline const QString kPinRule = QStringLiteral("رمز باید ۴ رقم باشد و تکرار آن یکسان باشد.");
inline const QString kPinMissing = QStringLiteral("رمز عبور را وارد کنید.");
inline const QString kSignInFailed = QStringLiteral("ورود ناموفق بود.");
inline const QString kPanelUnreachable = QStringLiteral("ارتباط با پنل برقرار نشد.");

// The number is being checked; `reset` for a forgotten PIN.
void showCheckingNumber(HomePageState& state, bool reset);
// The account has a PIN: it is asked for.
void showPinAsked(HomePageState& state);
// An SMS code was sent: it is asked for.
void showCodeSent(HomePageState& state);
// The panel could not be reached to start the sign-in (`offline`).
void showPanelUnreachable(HomePageState& state);
// The code was right: a new PIN is asked for.
void showChoosePin(HomePageState& state);
// Back to the number after "change number".
void showNumberAsked(HomePageState& state);
// After a sign-out.
void showSignedOut(HomePageState& state);

}  // namespace tarvolo::sign_in_status
