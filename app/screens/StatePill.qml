import QtQuick
import QtQuick.Layouts

// The small state label beside the status title: a dot and a text in the
// state's colour on a faint tint of it.
Rectangle {
    id: pill
    property bool connected
    property bool busy
    property bool hasSub
    property bool signedIn

    readonly property string label: connected ? "متصل"
                                  : busy ? "اتصال..."
                                  : (hasSub || !signedIn) ? "آماده" : "بدون اشتراک"
    readonly property color tone: connected ? Theme.green
                                : busy ? Theme.amber
                                : (hasSub || !signedIn) ? Qt.rgba(1, 1, 1, 0.38) : Theme.red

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
        Text {
            id: pillText
            text: pill.label
            color: pill.tone
            font.family: Theme.fontFamily
            font.bold: true
            font.pointSize: Theme.points(11.5)
        }
    }
}
