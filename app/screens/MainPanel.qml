import QtQuick
import Tarvolo.Screens
import QtQuick.Layouts

// What a signed-in user sees: status, power button, options, subscription,
// and the trial and purchase buttons.
ColumnLayout {
    id: panel
    required property HomePageState home
    required property ScreenActions actions
    property bool compact
    spacing: 14

    StatusLines {
        Layout.fillWidth: true
        compact: panel.compact
        title: panel.home.statusTitle
        text: panel.home.statusText
        showPill: true
        phase: panel.home.powerState
        showReportLink: panel.home.failureShown
        onReportRequested: panel.actions.writeSupportReport()
    }
    LinkReadout {
        Layout.fillWidth: true
        home: panel.home
        compact: panel.compact
    }
    SmallNotice {
        objectName: "trialSpeedNotice"
        Layout.fillWidth: true
        visible: panel.home.isTrial
        text: "اشتراک تست با سرعت محدود فعال است"
    }
    PowerButton {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        compact: panel.compact
        phase: panel.home.powerState
        onConnectRequested: panel.actions.connectTunnel()
        onDisconnectRequested: panel.actions.disconnectTunnel()
    }
    ConnectionOptions {
        Layout.fillWidth: true
        home: panel.home
        actions: panel.actions
    }
    SubscriptionBox {
        Layout.fillWidth: true
        home: panel.home
    }
    FilledButton {
        objectName: "trialButton"
        Layout.fillWidth: true
        visible: !panel.home.hasSub && panel.home.trialAllowed
        enabled: !panel.home.busy
        text: "فعالسازی اشتراک تست"
        iconName: "gift"
        onClicked: panel.actions.activateTrial()
    }
    SmallNotice {
        objectName: "trialUsedNotice"
        Layout.fillWidth: true
        visible: !panel.home.hasSub && !panel.home.trialAllowed
        text: "اشتراک تست قبلاً استفاده شده است"
    }
    OutlinedButton {
        objectName: "renewButton"
        Layout.fillWidth: true
        text: panel.home.hasSub ? (panel.home.isTrial ? "خرید اشتراک کامل" : "خرید / تمدید اشتراک")
                                : "خرید اشتراک"
        iconName: panel.home.hasSub ? "addCard" : "bag"
        onClicked: panel.actions.openPurchasePage()
    }
}
