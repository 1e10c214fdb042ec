import QtQuick
import Tarvolo.Screens
import QtQuick.Layouts

// The sign-in steps: heading, explanation, the mobile number in use, the
// step's fields and buttons. All checks happen in the sign-in flow.
Rectangle {
    id: panel
    required property HomePageState home
    required property ScreenActions actions
    readonly property int step: home.loginStep
    readonly property var heading: {
        switch (step) {
        case HomePageState.Password: return ["ورود به حساب", "رمز ۴ رقمی حساب خود را وارد کنید."]
        case HomePageState.Otp: return ["کد تایید", "کد پیامکشده را وارد کنید."]
        case HomePageState.SetPin:
            return ["انتخاب رمز", "برای ورودهای بعدی یک رمز ۴ رقمی انتخاب کنید."]
        default: return ["ورود یا ثبتنام", "شماره موبایل خود را وارد کنید."]
        }
    }

    implicitHeight: column.implicitHeight + 36
    radius: 18
    color: Theme.surface
    border.color: Theme.outline

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        ThemedText {
            objectName: "loginTitle"
            Layout.fillWidth: true
            text: panel.heading[0]
            horizontalAlignment: Text.AlignLeft
            color: Theme.textPrimary
            font.bold: true
            font.pointSize: Theme.points(20)
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ThemedText {
            objectName: "loginSubtitle"
            Layout.fillWidth: true
            text: panel.heading[1]
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textSecondary
            font.pointSize: Theme.points(13)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            objectName: "mobileBadge"
            Layout.fillWidth: true
            visible: panel.step !== HomePageState.Mobile
            implicitHeight: mobileText.implicitHeight + 14
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.05)
            border.color: Theme.outline
            ThemedText {
                id: mobileText
                objectName: "mobileBadgeText"
                anchors.centerIn: parent
                LayoutMirroring.enabled: false
                text: panel.home.mobile
                color: Theme.textPrimary
                font.bold: true
                font.pointSize: Theme.points(15)
                font.letterSpacing: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        InputField {
            objectName: "mobileField"
            Layout.fillWidth: true
            visible: panel.step === HomePageState.Mobile
            input: panel.home.mobileInput
            label: "شماره موبایل"
        }
        InputField {
            objectName: "passwordField"
            Layout.fillWidth: true
            visible: panel.step === HomePageState.Password
            input: panel.home.passwordInput
            label: "رمز عبور ۴ رقمی"
            obscured: true
        }
        InputField {
            objectName: "codeField"
            Layout.fillWidth: true
            visible: panel.step === HomePageState.Otp
            input: panel.home.codeInput
            label: "کد پیامک"
            secret: true
        }
        InputField {
            objectName: "pinField"
            Layout.fillWidth: true
            visible: panel.step === HomePageState.SetPin
            input: panel.home.pinInput
            label: "رمز جدید ۴ رقمی"
            obscured: true
        }
        InputField {
            objectName: "pinConfirmField"
            Layout.fillWidth: true
            visible: panel.step === HomePageState.SetPin
            input: panel.home.pinConfirmInput
            label: "تکرار رمز"
            obscured: true
        }
        FilledButton {
            objectName: "loginButton"
            Layout.fillWidth: true
            enabled: !panel.home.busy
            text: panel.step === HomePageState.Password ? "ورود"
                : panel.step === HomePageState.Otp ? "تایید کد"
                : panel.step === HomePageState.SetPin ? "ثبت رمز" : "ادامه"
            onClicked: panel.actions.login()
        }
        RowLayout {
            Layout.fillWidth: true
            visible: panel.step !== HomePageState.Mobile
            spacing: 8
            LinkButton {
                objectName: "changeNumberButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "تغییر شماره"
                onClicked: panel.actions.changeNumber()
            }
            LinkButton {
                objectName: "forgotPinButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: panel.step === HomePageState.Password
                text: "فراموشی رمز"
                onClicked: panel.actions.startAuth(true)
            }
        }
    }
}
