import QtQuick
import QtQuick.Layouts
import Tarvolo.Screens

// The status pair: a title line with the state pill beside it, and a text
// line, each cut to one line; after a failure, the support report's link
// under the text.
Rectangle {
    id: box
    property bool compact: false
    property string title
    property string text
    property bool showPill: false
    property int phase: HomePageState.SignedOut
    property bool showReportLink: false
    signal reportRequested()

    implicitHeight: lines.implicitHeight + 32
    radius: 18
    color: Theme.surface
    border.color: Theme.outline

    ColumnLayout {
        id: lines
        anchors.fill: parent
        anchors.margins: 16
        spacing: 6
        // The title gives way to the pill, which always holds its whole
        // label (anchors rather than a row layout, which kept the pill at
        // the width of an earlier label once the panel had been hidden).
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(titleText.implicitHeight, pill.visible ? pill.implicitHeight : 0)
            ThemedText {
                id: titleText
                objectName: "statusTitle"
                anchors.left: parent.left
                anchors.right: pill.visible ? pill.left : parent.right
                anchors.rightMargin: pill.visible ? 10 : 0
                anchors.verticalCenter: parent.verticalCenter
                text: box.title
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
                color: Theme.textPrimary
                font.bold: true
                font.pointSize: Theme.points(box.compact ? 19 : 21)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            StatePill {
                id: pill
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                height: implicitHeight
                visible: box.showPill
                phase: box.phase
            }
        }
        ThemedText {
            id: statusText
            objectName: "statusText"
            Layout.fillWidth: true
            text: box.text
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            color: Theme.textSecondary
            font.pointSize: Theme.points(box.compact ? 11.5 : 12.5)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // On a line of its own, so that the failure's text keeps its length.
        LinkButton {
            id: reportLink
            objectName: "failureReportLink"
            Layout.alignment: Qt.AlignLeft
            visible: box.showReportLink
            text: "گزارش عیب‌یابی"
            pointSize: 10.5
            padding: 2
            onClicked: box.reportRequested()
        }
    }
}
