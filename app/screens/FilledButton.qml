import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic

// The main filled button across its row, with an optional icon.
Button {
    id: button
    property string iconName
    property color fill: Theme.primary
    property color ink: Theme.ink
    implicitHeight: 50
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Icon {
            visible: button.iconName.length > 0
            name: button.iconName
            size: 20
            color: button.enabled ? button.ink : Theme.textFaint
        }
        ThemedText {
            text: button.text
            color: button.enabled ? button.ink : Theme.textFaint
            font.bold: true
            font.pointSize: Theme.points(15)
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 14
        color: button.enabled ? (button.down ? Qt.darker(button.fill, 1.15) : button.fill)
                              : Qt.rgba(1, 1, 1, 0.08)
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.focusRing
    }
}
