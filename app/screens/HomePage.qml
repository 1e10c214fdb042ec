import QtQuick
import Tarvolo.Screens
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The single screen, right-to-left: header, the update and notice cards,
// then the main panel (signed in) or the sign-in panel.
Item {
    id: page
    required property HomePageState home
    required property ScreenActions actions
    readonly property bool compact: height < 790 || width < 390

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(content.implicitHeight + 32, page.height - 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: content
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 14

            AppHeader {
                Layout.fillWidth: true
                compact: page.compact
                version: page.home.appVersion
                signedIn: page.home.signedIn
                busy: page.home.busy
                onSignOutRequested: page.actions.logout()
                onReportRequested: page.actions.writeSupportReport()
            }

            MessageCard {
                objectName: "updateCard"
                Layout.fillWidth: true
                visible: page.home.updateAvailable
                icon: "update"
                title: "نسخه جدید آماده است"
                text: page.home.updateText
                actionText: "دانلود"
                actionName: "updateDownloadButton"
                onAction: page.actions.openDownloadPage()
            }

            MessageCard {
                objectName: "noticeCard"
                Layout.fillWidth: true
                visible: page.home.noticeEnabled && page.home.noticeBody.trim().length > 0
                icon: "megaphone"
                title: page.home.noticeTitle
                text: page.home.noticeBody
            }

            // Only the panel that shows is made: the other is made when the
            // user signs in or out (the state keeps what was typed).
            Loader {
                Layout.fillWidth: true
                active: page.home.signedIn
                visible: active
                sourceComponent: MainPanel {
                    objectName: "mainPanel"
                    home: page.home
                    actions: page.actions
                    compact: page.compact
                }
            }

            Loader {
                Layout.fillWidth: true
                active: !page.home.signedIn
                visible: active
                sourceComponent: LoginPanel {
                    objectName: "loginPanel"
                    home: page.home
                    actions: page.actions
                }
            }
        }
    }
}
