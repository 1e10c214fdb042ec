import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic

// An outlined button across its row, with an icon.
Button {
    id: button
    property string iconName
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Icon {
            name: button.iconName
            size: 20
            color: Theme.primary
        }
        ThemedText {
            text: button.text
            color: Theme.primary
            font.bold: true
            font.pointSize: Theme.points(14)
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 14
        color: button.down ? Theme.primaryTint(0.12) : "transparent"
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Theme.focusRing : Theme.primaryTint(0.55)
    }
}
