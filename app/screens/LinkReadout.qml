import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Tarvolo.Screens

// The connection's quality below the status card while connected: a dot in
// the condition's colour, the ping with its jitter and loss, a line of the
// last minute's round trips, and a line of advice when the link is poor.
// The figures and the graph read left to right inside the right-to-left
// screen.
Rectangle {
    id: card
    required property HomePageState home
    property bool compact: false

    readonly property int condition: home.linkCondition
    readonly property color tone: {
        switch (condition) {
        case HomePageState.Good: return Theme.green
        case HomePageState.Unstable: return Theme.amber
        case HomePageState.NoAnswer: return Theme.red
        default: return Theme.textFaint
        }
    }
    // A left-to-right mark keeps each figure's number and unit in order.
    // While the server is silent its earlier round trips are no ping.
    readonly property bool timed: home.pingMs >= 0 && condition !== HomePageState.NoAnswer
    readonly property string pingValue: condition === HomePageState.Measuring ? "…"
        : timed ? "\u200E" + home.pingMs + " ms" : "—"
    readonly property string jitterValue: timed ? "\u200E" + home.jitterMs + " ms" : "—"
    readonly property string lossValue: condition === HomePageState.Measuring ? "—"
        : "\u200E" + home.lossPercent + "%"

    objectName: "linkReadout"
    visible: condition !== HomePageState.Hidden
    implicitHeight: lines.implicitHeight + (compact ? 20 : 24)
    radius: 18
    color: Theme.surface
    border.color: Theme.outline
    Accessible.role: Accessible.Grouping
    Accessible.name: "کیفیت اتصال"

    // Each figure keeps a slot as wide as its widest value ("1500 ms" for
    // the round trips: an echo has no answer after 1.5 s; "100%" for the
    // loss), so a dash and a number stand in the same place and the
    // columns never move sideways.
    component Figure: ColumnLayout {
        id: figure
        property string label
        property string value
        property string widest
        property bool primary: false
        readonly property real slot: Math.ceil(Math.max(labelText.implicitWidth,
                                                        widestValue.advanceWidth))
        spacing: 0
        Layout.minimumWidth: slot
        Layout.preferredWidth: Math.max(slot, valueText.implicitWidth)
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        TextMetrics {
            id: widestValue
            text: figure.widest
            font: valueText.font
        }
        ThemedText {
            id: labelText
            text: figure.label
            color: Theme.textSecondary
            font.pointSize: Theme.points(card.compact ? 10.5 : 11)
        }
        ThemedText {
            id: valueText
            objectName: figure.objectName + "Text"
            text: figure.value
            color: figure.primary ? card.tone : Theme.textPrimary
            font.bold: true
            font.pointSize: Theme.points(figure.primary ? (card.compact ? 16 : 18)
                                                        : (card.compact ? 13 : 14))
        }
    }

    ColumnLayout {
        id: lines
        anchors.fill: parent
        anchors.margins: card.compact ? 10 : 12
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: card.compact ? 12 : 16
            Rectangle {
                objectName: "linkDot"
                Layout.alignment: Qt.AlignVCenter
                width: 9
                height: 9
                radius: 4.5
                color: card.tone
            }
            Figure {
                objectName: "pingFigure"
                label: "پینگ"
                value: card.pingValue
                widest: "1500 ms"
                primary: true
            }
            Figure {
                objectName: "jitterFigure"
                label: "نوسان"
                value: card.jitterValue
                widest: "1500 ms"
            }
            Figure {
                objectName: "lossFigure"
                label: "اتلاف"
                value: card.lossValue
                widest: "100%"
            }
            Item { Layout.fillWidth: true }
            Shape {
                id: graph
                objectName: "pingGraph"
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: card.compact ? 84 : 104
                Layout.preferredHeight: card.compact ? 30 : 36
                Accessible.ignored: true
                antialiasing: true
                // The last 30 echoes, newest at the right: the answers as one
                // line broken where an echo had none, an answer between two
                // losses as a dot, and a red tick at the bottom for each loss.
                readonly property var plot: {
                    const kept = 30
                    const values = card.home.pingHistory
                    let top = 100
                    for (const v of values) top = Math.max(top, v * 1.25)
                    const step = width / (kept - 1)
                    const x0 = width - (values.length - 1) * step
                    const lines = [], dots = [], ticks = []
                    let run = []
                    for (let i = 0; i <= values.length; ++i) {
                        if (i === values.length || values[i] < 0) {
                            if (run.length > 1) lines.push(run)
                            else if (run.length === 1)
                                dots.push([Qt.point(run[0].x - 1, run[0].y),
                                           Qt.point(run[0].x + 1, run[0].y)])
                            run = []
                            if (i < values.length)
                                ticks.push([Qt.point(x0 + i * step, height - 5),
                                            Qt.point(x0 + i * step, height)])
                            continue
                        }
                        run.push(Qt.point(x0 + i * step,
                                          height - 2 - (height - 4) * values[i] / top))
                    }
                    return { lines: lines, dots: dots, ticks: ticks }
                }
                // Qt 6.6 and later draw curves antialiased without multisampling.
                Component.onCompleted: {
                    if (Shape.CurveRenderer !== undefined)
                        graph["preferredRendererType"] = Shape.CurveRenderer
                }

                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.08)
                    strokeWidth: 1
                    fillColor: "transparent"
                    startX: 0
                    startY: graph.height - 0.5
                    PathLine { x: graph.width; y: graph.height - 0.5 }
                }
                ShapePath {
                    strokeColor: card.tone
                    strokeWidth: 1.6
                    fillColor: "transparent"
                    joinStyle: ShapePath.RoundJoin
                    capStyle: ShapePath.FlatCap
                    PathMultiline { paths: graph.plot.lines }
                }
                ShapePath {
                    strokeColor: card.tone
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    PathMultiline { paths: graph.plot.dots }
                }
                ShapePath {
                    strokeColor: Theme.red
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    PathMultiline { paths: graph.plot.ticks }
                }
            }
        }
        ThemedText {
            objectName: "linkNotice"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.home.linkNoticeText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: card.tone
            font.pointSize: Theme.points(card.compact ? 11.5 : 12)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
