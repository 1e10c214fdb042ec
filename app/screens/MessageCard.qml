import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic

// A card with an icon, a one-line title, up to two lines of text and an
// optional text action.
Rectangle {
    id: card
    property string title
    property string text
    property string icon: "megaphone"
    property string actionText
    property string actionName
    signal action()

    implicitHeight: row.implicitHeight + 28
    radius: 16
    color: Theme.primaryTint(0.08)
    border.color: Theme.primaryTint(0.28)
    Accessible.role: Accessible.Grouping
    Accessible.name: card.title

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignTop
            name: card.icon
            size: 22
            color: Theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            ThemedText {
                Layout.fillWidth: true
                text: card.title
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
                color: Theme.textPrimary
                font.bold: true
                font.pointSize: Theme.points(14)
            }
            ThemedText {
                Layout.fillWidth: true
                visible: card.text.trim().length > 0
                text: card.text
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                horizontalAlignment: Text.AlignLeft
                color: Theme.textSecondary
                font.pointSize: Theme.points(12)
            }
        }
        LinkButton {
            visible: card.actionText.length > 0
            objectName: card.actionName
            Layout.alignment: Qt.AlignVCenter
            text: card.actionText
            onClicked: card.action()
        }
    }
}
