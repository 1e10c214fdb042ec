import QtQuick
import QtQuick.Layouts
import Tarvolo.Screens

// The small state label beside the status title: a dot and a text in the
// state's colour on a faint tint of it.
Rectangle {
    id: pill
    property int phase: HomePageState.SignedOut

    readonly property string label: {
        switch (phase) {
        case HomePageState.Connected: return "متصل"
        case HomePageState.Connecting:
        case HomePageState.Working: return "اتصال..."
        case HomePageState.NoSubscription: return "بدون اشتراک"
        default: return "آماده"
        }
    }
    readonly property color tone: {
        switch (phase) {
        case HomePageState.Connected: return Theme.green
        case HomePageState.Connecting:
        case HomePageState.Working: return Theme.amber
        case HomePageState.NoSubscription: return Theme.red
        default: return Theme.textFaint
        }
    }

    objectName: "statePill"
    property alias text: pillText.text
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            width: 7
            height: 7
            radius: 3.5
            color: pill.tone
        }
        ThemedText {
            id: pillText
            text: pill.label
            color: pill.tone
            font.bold: true
            font.pointSize: Theme.points(11.5)
        }
    }
}
