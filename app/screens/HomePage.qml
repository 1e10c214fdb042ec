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
        // Taller than the window (the compact window, a failure's link, the
        // cards): the page scrolls, and its bar stays in sight.
        readonly property bool scrolls: contentHeight > height + 0.5
        ScrollBar.vertical: scrollBar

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

    // Where more of the page lies beyond the window's edge, the content
    // fades into the background there: what the edge cuts reads as going
    // on, and the fade goes once the page is scrolled to its end.
    component EdgeFade: Rectangle {
        property bool below: true
        anchors.left: parent.left
        anchors.right: parent.right
        height: 36
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b,
                               below ? 0 : 1)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b,
                               below ? 1 : 0)
            }
        }
    }
    EdgeFade {
        objectName: "moreAbove"
        below: false
        anchors.top: parent.top
        height: 20
        visible: scroller.contentY > 0.5
    }
    EdgeFade {
        objectName: "moreBelow"
        anchors.bottom: parent.bottom
        visible: scroller.contentY + scroller.height < scroller.contentHeight - 0.5
    }
    // Over the fades, at the edge where the lines end (the left: the
    // layout is mirrored).
    ScrollBar {
        id: scrollBar
        objectName: "scrollBar"
        orientation: Qt.Vertical
        anchors.top: scroller.top
        anchors.bottom: scroller.bottom
        anchors.right: scroller.right
        policy: scroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }
}
