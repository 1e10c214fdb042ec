import QtQuick

// A line icon drawn on a 24 × 24 grid: power, cart, shield, gift, logout,
// megaphone, update, lock, addCard, bag. Icons with a direction (logout)
// turn round in a right-to-left layout.
Canvas {
    id: icon
    property string name
    property color color: Theme.textPrimary
    property real size: 24
    property bool hasDirection: name === "logout"

    implicitWidth: size
    implicitHeight: size
    transform: Scale {
        origin.x: icon.width / 2
        xScale: icon.hasDirection && icon.LayoutMirroring.enabled ? -1 : 1
    }
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const c = getContext("2d")
        c.reset()
        c.scale(width / 24, height / 24)
        c.strokeStyle = icon.color
        c.fillStyle = icon.color
        c.lineWidth = 2
        c.lineCap = "round"
        c.lineJoin = "round"
        c.beginPath()
        switch (icon.name) {
        case "power":
            c.arc(12, 13, 7.5, -Math.PI * 0.3, Math.PI * 1.3, false)
            c.moveTo(12, 3); c.lineTo(12, 11)
            break
        case "cart":
            c.moveTo(2, 4); c.lineTo(5, 4); c.lineTo(8, 15); c.lineTo(18, 15); c.lineTo(21, 7); c.lineTo(6.5, 7)
            c.stroke(); c.beginPath()
            c.arc(9, 19, 1.5, 0, Math.PI * 2); c.moveTo(18.5, 19); c.arc(17, 19, 1.5, 0, Math.PI * 2)
            break
        case "shield":
            c.moveTo(12, 2.5); c.lineTo(20, 5.5); c.lineTo(20, 11)
            c.quadraticCurveTo(20, 18, 12, 21.5); c.quadraticCurveTo(4, 18, 4, 11)
            c.lineTo(4, 5.5); c.closePath()
            c.moveTo(8.5, 12); c.lineTo(11, 14.5); c.lineTo(15.5, 9.5)
            break
        case "gift":
            c.rect(3.5, 8, 17, 4.5); c.rect(5, 12.5, 14, 8.5)
            c.moveTo(12, 8); c.lineTo(12, 21)
            c.moveTo(12, 8); c.bezierCurveTo(9, 2, 5, 5, 8.5, 8)
            c.moveTo(12, 8); c.bezierCurveTo(15, 2, 19, 5, 15.5, 8)
            break
        case "logout":
            c.moveTo(10, 4); c.lineTo(5, 4); c.lineTo(5, 20); c.lineTo(10, 20)
            c.moveTo(10, 12); c.lineTo(20, 12)
            c.moveTo(16, 8); c.lineTo(20, 12); c.lineTo(16, 16)
            break
        case "update":
            c.arc(12, 12, 8, Math.PI * 0.15, Math.PI * 1.75, false)
            c.moveTo(20.5, 4.5); c.lineTo(19.5, 9); c.lineTo(15, 8.5)
            c.moveTo(12, 8); c.lineTo(12, 14); c.moveTo(9.5, 11.5); c.lineTo(12, 14); c.lineTo(14.5, 11.5)
            break
        case "lock":
            c.rect(5, 11, 14, 10)
            c.moveTo(8, 11); c.lineTo(8, 7.5); c.arc(12, 7.5, 4, Math.PI, 0, false); c.lineTo(16, 11)
            break
        case "addCard":
            c.rect(2.5, 5, 19, 14)
            c.moveTo(2.5, 9.5); c.lineTo(21.5, 9.5)
            c.moveTo(15, 15); c.lineTo(19, 15); c.moveTo(17, 13); c.lineTo(17, 17)
            break
        case "bag":
            c.moveTo(5, 8); c.lineTo(19, 8); c.lineTo(18, 21); c.lineTo(6, 21); c.closePath()
            c.moveTo(9, 10); c.lineTo(9, 6.5); c.arc(12, 6.5, 3, Math.PI, 0, false); c.lineTo(15, 10)
            break
        default: // megaphone
            c.moveTo(3, 10); c.lineTo(3, 14); c.lineTo(7, 14); c.lineTo(17, 19); c.lineTo(17, 5)
            c.lineTo(7, 10); c.closePath()
            c.moveTo(7, 14); c.lineTo(9, 20); c.lineTo(11.5, 20); c.lineTo(10.5, 15.5)
            c.moveTo(20, 9.5); c.lineTo(20, 14.5)
            break
        }
        c.stroke()
    }
}
