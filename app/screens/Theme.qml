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
    // The power button when it leads to a purchase.
    readonly property color purchase: "#FFB703"
    // Text on the yellow buttons and tabs.
    readonly property color ink: "#111827"
    // Links to an action among other texts (the header's report link):
    // apart from the yellow of badges and buttons.
    readonly property color link: "#7CC4FF"
    // The ring around the control that has the keyboard's focus.
    readonly property color focusRing: "#FFFFFF"
    readonly property color snackBackground: "#232B3B"
    // The option tabs: unselected text, and the selected tab's gradient.
    readonly property color tabText: "#C4CFDE"
    readonly property color serverTabFrom: "#1678D2"
    readonly property color serverTabTo: "#0D9BE8"
    readonly property color modeTabFrom: "#FFC11A"
    readonly property color modeTabTo: "#F09A00"
    // The embedded font, made the application's font at start.
    readonly property string fontFamily: Qt.application.font.family
    readonly property int themeAnimationMs: 200

    // Type sizes are given in logical pixels; fonts take points (96 per inch).
    function points(logicalPixels) { return logicalPixels * 0.75 }
    // The primary colour at `alpha` opacity, for tints and edges.
    function primaryTint(alpha) { return Qt.rgba(0.957, 0.69, 0, alpha) }
}
