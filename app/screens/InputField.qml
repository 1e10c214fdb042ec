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

    // The label stays in sight: inside the empty field as its hint, above
    // the text once the field has the focus or holds text.
    readonly property bool floated: activeFocus || text.length > 0

    text: input ? input.text : ""
    onTextEdited: if (input) input.text = text
    echoMode: obscured ? 2 : 0  // password, normal
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhDialableCharactersOnly | Qt.ImhNoPredictiveText
    implicitHeight: 52
    leftPadding: 14
    rightPadding: 14
    topPadding: 18
    bottomPadding: 2
    color: Theme.textPrimary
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

        ThemedText {
            objectName: field.objectName + "Label"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: field.leftPadding
            anchors.rightMargin: field.rightPadding
            // Unfloated, it sits on the line the text will take.
            y: field.floated ? 5
                             : field.topPadding
                               + (field.height - field.topPadding - field.bottomPadding - height) / 2
            text: field.label
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: field.floated ? (field.activeFocus ? Theme.primary : Theme.textSecondary)
                                 : Theme.textFaint
            font.pointSize: Theme.points(field.floated ? 10.5 : 15)
            Accessible.ignored: true  // the field itself carries the label
            Behavior on y { NumberAnimation { duration: 150 } }
            Behavior on font.pointSize { NumberAnimation { duration: 150 } }
        }
    }
}
