import QtQuick
import Tarvolo.Screens
import QtQuick.Layouts

// The server and protocol choices, both laid out left to right; locked while
// connected or while work is in progress.
Rectangle {
    id: panel
    required property HomePageState home
    required property ScreenActions actions
    readonly property bool choosable: !home.busy && !home.connected

    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Theme.surface
    border.color: Theme.outline
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        SelectorHeader {
            Layout.fillWidth: true
            label: "Server"
            locked: panel.home.connected
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: panel.home.serverTabs
                OptionTab {
                    required property var modelData
                    objectName: "serverTab_" + modelData.serverId
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: modelData.label
                    selected: modelData.serverId === panel.home.highlightedServerId
                    enabled: panel.choosable
                    fromColor: Theme.serverTabFrom
                    toColor: Theme.serverTabTo
                    selectedInk: Theme.textPrimary
                    onClicked: panel.actions.selectServer(modelData.serverId)
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.outline
        }
        SelectorHeader {
            Layout.fillWidth: true
            label: "Protocol"
            locked: panel.home.connected
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: panel.home.modeTabs
                OptionTab {
                    required property var modelData
                    objectName: "modeTab_" + modelData.value
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    label: modelData.label
                    selected: modelData.value === panel.home.selectedMode
                    enabled: panel.choosable
                    fromColor: Theme.modeTabFrom
                    toColor: Theme.modeTabTo
                    selectedInk: Theme.ink
                    onClicked: panel.actions.selectMode(modelData.value)
                }
            }
        }
    }
}
