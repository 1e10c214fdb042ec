import QtQuick
import QtQuick.Controls.Basic

// A labelled, filled, outlined text field that edits one of the state's text
// inputs. Enter submits nothing; hidden fields show "•" for each symbol.
TextField {
    id: field
    required property var input  // the state's text input
    property string label
    property bool obscured: false
    // What it holds is an account's secret (a PIN, a code): tools that read
    // the screen from outside never get its text.
    property bool secret: obscured

    text: input ? input.text : ""
    onTextEdited: if (input) input.text = text
    placeholderText: label
    echoMode: obscured ? 2 : 0  // password, normal
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhDialableCharactersOnly | Qt.ImhNoPredictiveText
    implicitHeight: 52
    leftPadding: 14
    rightPadding: 14
    color: Theme.textPrimary
    placeholderTextColor: Theme.textFaint
    selectionColor: Theme.primary
    font.family: Theme.fontFamily
    font.pointSize: Theme.points(15)
    horizontalAlignment: Qt.AlignLeft
    Accessible.name: label
    Keys.onReturnPressed: (event) => event.accepted = true
    Keys.onEnterPressed: (event) => event.accepted = true
    background: Rectangle {
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.primary : Theme.outline
    }
}
