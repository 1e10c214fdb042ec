import QtQuick
import QtQuick.Controls.Basic

// One tab of the options rows: a gradient when selected, faded when it
// cannot be chosen and is not the selected one.
AbstractButton {
    id: tab
    property bool selected
    property color fromColor
    property color toColor
    property color selectedInk
    property string label

    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    opacity: enabled || selected ? 1 : 0.58
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected
    Accessible.checkable: true
    Behavior on opacity { NumberAnimation { duration: 170 } }

    background: Rectangle {
        radius: 12
        border.width: tab.visualFocus ? 2 : 1
        border.color: tab.visualFocus ? Theme.focusRing : (tab.selected ? "transparent" : Theme.outline)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: tab.selected ? tab.fromColor : "transparent"
                Behavior on color { ColorAnimation { duration: 170 } }
            }
            GradientStop {
                position: 1
                color: tab.selected ? tab.toColor : "transparent"
                Behavior on color { ColorAnimation { duration: 170 } }
            }
        }
    }
    contentItem: ThemedText {
        text: tab.label
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: tab.selected ? tab.selectedInk : Theme.tabText
        font.bold: tab.selected
        font.pointSize: Theme.points(13)
        Behavior on color { ColorAnimation { duration: 170 } }
    }
}
