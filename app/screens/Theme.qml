pragma Singleton
import QtQuick

// Colours and type of the dark theme.
QtObject {
    readonly property color seed: "#F4B000"
    readonly property color primary: "#F4B000"
    readonly property color surface: "#151B27"
    readonly property color background: "#070B14"
    readonly property color outline: Qt.rgba(1, 1, 1, 0.08)
    readonly property color textPrimary: "#FFFFFF"
    readonly property color textSecondary: Qt.rgba(1, 1, 1, 0.62)
    readonly property color textFaint: Qt.rgba(1, 1, 1, 0.38)
    readonly property color green: "#22C55E"
    readonly property color amber: "#F4B000"
    readonly property color red: "#FF6B6B"
    readonly property string fontFamily: "Vazirmatn"
    readonly property int themeAnimationMs: 200

    // Type sizes are given in logical pixels; fonts take points (96 per inch).
    function points(logicalPixels) { return logicalPixels * 0.75 }
}
