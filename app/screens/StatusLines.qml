import QtQuick
import QtQuick.Layouts

// The status pair: a title line and a text line, each cut to one line.
Rectangle {
    id: box
    property bool compact: false
    property string title
    property string text

    implicitHeight: lines.implicitHeight + 32
    radius: 18
    color: Theme.surface
    border.color: Theme.outline

    ColumnLayout {
        id: lines
        anchors.fill: parent
        anchors.margins: 16
        spacing: 6
        Text {
            objectName: "statusTitle"
            Layout.fillWidth: true
            text: box.title
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.bold: true
            font.pointSize: Theme.points(box.compact ? 19 : 21)
        }
        Text {
            objectName: "statusText"
            Layout.fillWidth: true
            text: box.text
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pointSize: Theme.points(box.compact ? 11.5 : 12.5)
        }
    }
}
