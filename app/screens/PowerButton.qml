import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Tarvolo.Screens

// The circular connect button: an icon above a label, coloured by the
// connection's state; a thin running bar under the label while connecting.
AbstractButton {
    id: power
    property bool compact
    property int phase: HomePageState.SignedOut
    signal connectRequested()
    signal disconnectRequested()

    readonly property bool connected: phase === HomePageState.Connected
    readonly property bool working: phase === HomePageState.Connecting
                                    || phase === HomePageState.Working
    // With a subscription the button connects; without one it buys one.
    readonly property bool purchase: phase === HomePageState.Working
                                     || phase === HomePageState.NoSubscription
                                     || phase === HomePageState.SignedOut
    readonly property string label: connected ? "قطع اتصال"
                                  : working ? "در حال اتصال"
                                  : purchase ? "خرید اشتراک" : "اتصال"
    readonly property color tone: connected ? Theme.green
                                : purchase ? Theme.purchase : Theme.amber
    readonly property real diameter: compact ? 132 : 146

    objectName: "powerButton"
    enabled: !working
    focusPolicy: Qt.StrongFocus
    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Button
    Accessible.name: label
    Behavior on implicitWidth { NumberAnimation { duration: 220 } }
    Behavior on implicitHeight { NumberAnimation { duration: 220 } }

    onClicked: connected ? disconnectRequested() : connectRequested()

    background: Rectangle {
        id: disc
        radius: width / 2
        color: Qt.rgba(power.tone.r, power.tone.g, power.tone.b, power.down ? 0.28 : 0.16)
        border.width: power.visualFocus ? 4 : 3
        border.color: power.visualFocus ? Theme.focusRing : power.tone
        Behavior on color { ColorAnimation { duration: 220 } }
        Behavior on border.color { ColorAnimation { duration: 220 } }
    }

    contentItem: Item {
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 6
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: power.purchase ? "cart" : "power"
                size: power.compact ? 36 : 41
                color: power.tone
                Behavior on color { ColorAnimation { duration: 220 } }
            }
            ThemedText {
                objectName: "powerLabel"
                Layout.alignment: Qt.AlignHCenter
                text: power.label
                color: power.tone
                font.bold: true
                font.pointSize: Theme.points(power.compact ? 15.5 : 17.5)
                Behavior on color { ColorAnimation { duration: 220 } }
            }
            ProgressBar {
                objectName: "powerProgress"
                Layout.alignment: Qt.AlignHCenter
                visible: power.working
                indeterminate: true
                implicitWidth: 70
                implicitHeight: 4
                background: Rectangle { radius: 2; color: Qt.rgba(1, 1, 1, 0.12) }
            }
        }
    }
}
