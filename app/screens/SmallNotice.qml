import QtQuick

// A highlighted one-sentence notice, centred.
Rectangle {
    id: notice
    property string text
    implicitHeight: label.implicitHeight + 16
    radius: 12
    color: Theme.primaryTint(0.10)
    border.color: Theme.primaryTint(0.30)
    Accessible.role: Accessible.StaticText
    Accessible.name: notice.text
    ThemedText {
        id: label
        anchors.centerIn: parent
        width: parent.width - 20
        text: notice.text
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.primary
        font.pointSize: Theme.points(12.5)
    }
}
