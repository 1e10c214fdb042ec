import QtQuick
import Tarvolo.Screens
import QtQuick.Layouts
import QtQuick.Controls.Basic

// The subscription: kind and days left, quota and end date, and the quota
// bar when a limit is set.
Rectangle {
    id: box
    required property HomePageState home
    readonly property bool trial: home.isTrial

    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Theme.surface
    border.color: Theme.outline
    Accessible.role: Accessible.Grouping
    Accessible.name: firstLine.text + " " + secondLine.text

    RowLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignTop
            name: "shield"
            size: 24
            color: Theme.primary
        }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                ThemedText {
                    id: firstLine
                    objectName: "subscriptionKind"
                    Layout.fillWidth: true
                    text: box.trial ? "اشتراک تست" : "اشتراک فعال"
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.textPrimary
                    font.bold: true
                    font.pointSize: Theme.points(14)
                }
                ThemedText {
                    objectName: "daysLeft"
                    visible: text.length > 0
                    text: box.home.daysLeftText
                    color: Theme.primary
                    font.bold: true
                    font.pointSize: Theme.points(12.5)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                ThemedText {
                    id: secondLine
                    objectName: "quotaLine"
                    Layout.fillWidth: true
                    text: box.home.quotaLineText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.textSecondary
                    font.pointSize: Theme.points(11.5)
                }
                ThemedText {
                    objectName: "endDate"
                    LayoutMirroring.enabled: false
                    text: box.home.endDateText
                    color: Theme.textSecondary
                    font.pointSize: Theme.points(11.5)
                }
            }
            ProgressBar {
                id: quotaBar
                objectName: "quotaBar"
                Layout.fillWidth: true
                visible: box.home.quotaLimitBytes > 0
                from: 0
                to: 1
                value: Math.min(Math.max(box.home.quotaPercent, 0), 100) / 100
                implicitHeight: 4
                readonly property color tone: box.home.quotaLevel === HomePageState.Exceeded ? Theme.red
                                            : box.home.quotaLevel === HomePageState.High ? Theme.amber
                                            : Theme.green
                background: Rectangle { radius: 2; color: Qt.rgba(1, 1, 1, 0.10) }
                contentItem: Item {
                    Rectangle {
                        objectName: "quotaFill"
                        x: quotaBar.mirrored ? parent.width - width : 0
                        width: quotaBar.position * parent.width
                        height: parent.height
                        radius: 2
                        color: quotaBar.tone
                    }
                }
            }
        }
    }
}
