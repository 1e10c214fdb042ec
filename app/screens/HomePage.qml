import QtQuick
import Tarvolo.Screens
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The single screen, right-to-left: header, then the status of the account
// and the connection.
Item {
    id: page
    required property HomePageState home
    readonly property bool compact: height < 790 || width < 390

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Flickable {
        id: scroller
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
                version: page.home ? page.home.appVersion : ""
            }

            StatusLines {
                Layout.fillWidth: true
                compact: page.compact
                title: page.home ? page.home.statusTitle : ""
                text: page.home ? page.home.statusText : ""
            }
        }
    }
}
