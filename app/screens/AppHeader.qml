import QtQuick
import QtQuick.Layouts

// Logo, product name, tagline and version badge.
RowLayout {
    id: header
    property bool compact: false
    property string version
    spacing: 12

    Rectangle {
        objectName: "logoFrame"
        Layout.preferredWidth: header.compact ? 44 : 48
        Layout.preferredHeight: Layout.preferredWidth
        radius: 14
        color: Theme.surface
        border.color: Qt.rgba(0.957, 0.69, 0, 0.35)
        Image {
            anchors.fill: parent
            anchors.margins: 6
            source: "assets/images/logo.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }
    }

    ColumnLayout {
        spacing: 0
        Layout.fillWidth: true
        Text {
            objectName: "productName"
            text: "Tarvolo"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.bold: true
            font.pointSize: Theme.points(header.compact ? 19 : 21)
        }
        Text {
            objectName: "tagline"
            text: "FAST GAMING TUNNEL"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            color: Theme.textFaint
            font.family: Theme.fontFamily
            font.pointSize: Theme.points(10.5)
            font.letterSpacing: 1.6
        }
    }

    Rectangle {
        objectName: "versionBadge"
        Layout.preferredWidth: versionText.implicitWidth + 18
        Layout.preferredHeight: versionText.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(0.957, 0.69, 0, 0.12)
        border.color: Qt.rgba(0.957, 0.69, 0, 0.35)
        Text {
            id: versionText
            objectName: "versionText"
            anchors.centerIn: parent
            text: "v" + header.version
            color: Theme.primary
            font.family: Theme.fontFamily
            font.bold: true
            font.pointSize: Theme.points(12)
        }
    }
}
