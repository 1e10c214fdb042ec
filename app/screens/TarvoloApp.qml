import QtQuick
import Tarvolo.Screens
import QtQuick.Controls.Basic

// The application frame: dark theme, the one screen, and the floating
// message bar for transient messages.
Rectangle {
    id: root
    required property HomePageState home
    required property ScreenActions actions

    color: Theme.background
    Behavior on color { ColorAnimation { duration: Theme.themeAnimationMs } }

    HomePage {
        anchors.fill: parent
        home: root.home
        actions: root.actions
    }

    // Transient message bar: floats at the bottom, no action, goes by itself.
    Rectangle {
        id: snackBar
        objectName: "snackBar"
        property alias text: snackText.text
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, snackText.implicitWidth + 40)
        height: snackText.implicitHeight + 24
        radius: 12
        color: Theme.snackBackground
        border.color: Theme.outline
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }

        ThemedText {
            id: snackText
            objectName: "snackText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 72)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textPrimary
            font.pointSize: Theme.points(13)
        }

        Timer {
            id: snackTimer
            interval: 3500
            onTriggered: snackBar.opacity = 0
        }
    }

    Connections {
        target: root.home
        function onSnackRequested(text) {
            snackBar.text = text
            snackBar.opacity = 1
            snackTimer.restart()
        }
    }
}
