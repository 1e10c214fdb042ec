import QtQuick

// Text in the screen's font; every text of the screen is one. Always
// plain: notices, server names and messages come from the panel, and rich
// text would let them style the screen or make the program fetch images.
Text {
    font.family: Theme.fontFamily
    textFormat: Text.PlainText
}
