import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic

// Logo, product name, tagline, version badge with the support report's
// link under it and, signed in, the sign-out button.
RowLayout {
    id: header
    property bool compact: false
    property string version
    property bool signedIn: false
    property bool busy: false
    signal signOutRequested()
    signal reportRequested()
    spacing: 12

    Rectangle {
        objectName: "logoFrame"
        Layout.preferredWidth: header.compact ? 44 : 48
        Layout.preferredHeight: Layout.preferredWidth
        radius: 14
        color: Theme.surface
        border.color: Theme.primaryTint(0.35)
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
        LayoutMirroring.enabled: false
        ThemedText {
            objectName: "productName"
            text: "Tarvolo"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            color: Theme.textPrimary
            font.bold: true
            font.pointSize: Theme.points(header.compact ? 19 : 21)
        }
        ThemedText {
            objectName: "tagline"
            text: "FAST GAMING TUNNEL"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            color: Theme.textFaint
            font.pointSize: Theme.points(10.5)
            font.letterSpacing: 1.6
        }
    }

    // The gap and the link's paddings keep the column as tall as before
    // the gap: the compact header's height.
    ColumnLayout {
        spacing: 2
        Layout.alignment: Qt.AlignVCenter
        Rectangle {
            objectName: "versionBadge"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: versionText.implicitWidth + 18
            Layout.preferredHeight: versionText.implicitHeight + 8
            radius: height / 2
            color: Theme.primaryTint(0.12)
            border.color: Theme.primaryTint(0.35)
            ThemedText {
                id: versionText
                objectName: "versionText"
                anchors.centerIn: parent
                text: "v" + header.version
                color: Theme.primary
                font.bold: true
                font.pointSize: Theme.points(12)
            }
        }
        // Always offered: what support needs, without a secret in it. An
        // action, not part of the badge: a gap from it, the link colour,
        // underlined, the pointing hand. In the Regular face: Windows'
        // DirectWrite rasteriser (as wine draws it) darkens bold strokes at
        // this size until letters that do not join run together.
        LinkButton {
            id: reportLink
            objectName: "reportLink"
            Layout.alignment: Qt.AlignHCenter
            text: "گزارش عیب‌یابی"
            pointSize: 11
            bold: false
            tone: hovered ? Qt.lighter(Theme.link, 1.15) : Theme.link
            underlined: true
            padding: 2
            topPadding: 0
            bottomPadding: 1
            onClicked: header.reportRequested()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }

    AbstractButton {
        id: signOut
        objectName: "signOutButton"
        visible: header.signedIn
        enabled: !header.busy
        focusPolicy: Qt.StrongFocus
        implicitWidth: 40
        implicitHeight: 40
        Accessible.role: Accessible.Button
        Accessible.name: "خروج از حساب"
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: "خروج از حساب"
        onClicked: header.signOutRequested()
        background: Rectangle {
            radius: 12
            color: signOut.down ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(1, 1, 1, 0.04)
            border.width: signOut.visualFocus ? 2 : 1
            border.color: signOut.visualFocus ? Theme.focusRing : Theme.outline
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "logout"
                size: 20
                color: signOut.enabled ? Theme.textSecondary : Theme.textFaint
            }
        }
    }
}
