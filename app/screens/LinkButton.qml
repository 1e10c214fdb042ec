import QtQuick
import QtQuick.Controls.Basic

// A plain text button; it stays enabled while work is in progress.
Button {
    id: button
    // The label's size: smaller for a link beside other texts.
    property real pointSize: 13
    // The label's weight.
    property bool bold: true
    // The label's colour, and whether it is underlined as a link among
    // other texts is (it always is while it has the keyboard's focus).
    property color tone: Theme.primary
    property bool underlined: false
    flat: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    contentItem: ThemedText {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? button.tone : Theme.textFaint
        font.bold: button.bold
        font.pointSize: Theme.points(button.pointSize)
        font.underline: button.visualFocus && !button.underlined
        // A link's underline runs below the line's descent: the font's own
        // goes through the tails of Persian letters (ی, ر), and wine's
        // rasteriser then runs the two together.
        Rectangle {
            objectName: button.objectName + "Underline"
            visible: button.underlined
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.round((parent.height + parent.contentHeight) / 2) - 1
            width: parent.contentWidth
            height: 1
            color: parent.color
        }
    }
    background: Rectangle {
        radius: 10
        color: button.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        border.color: button.visualFocus ? Theme.primary : "transparent"
    }
}
