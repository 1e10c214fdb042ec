import QtQuick
import QtQuick.Layouts

// A heading of the options panel; while connected, a lock and its note at
// the other end.
RowLayout {
    id: header
    property string label
    property bool locked
    spacing: 6
    ThemedText {
        Layout.fillWidth: true
        text: header.label
        color: Theme.textSecondary
        font.bold: true
        font.pointSize: Theme.points(12)
    }
    Icon {
        visible: header.locked
        name: "lock"
        size: 14
        color: Theme.textFaint
    }
    ThemedText {
        objectName: "lockNote"
        visible: header.locked
        text: "Locked while connected"
        color: Theme.textFaint
        font.pointSize: Theme.points(11)
    }
}
