import QtQuick
import QtQuick.Controls.Basic

// A plain text button; it stays enabled while work is in progress.
Button {
    id: button
    // The label's size: smaller for a link beside other texts.
    property real pointSize: 13
    // The label's weight.
    property bool bold: true
    flat: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    contentItem: ThemedText {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? Theme.primary : Theme.textFaint
        font.bold: button.bold
        font.pointSize: Theme.points(button.pointSize)
        font.underline: button.visualFocus
    }
    background: Rectangle {
        radius: 10
        color: button.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        border.color: button.visualFocus ? Theme.primary : "transparent"
    }
}
