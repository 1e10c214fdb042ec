import QtQuick

// Text in the screen's font; every text of the screen is one.
Text {
    font.family: Theme.fontFamily
}
