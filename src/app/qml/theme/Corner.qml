pragma Singleton
import QtQuick

// The corner radii, in logical pixels, by what they round; a circle or a
// pill takes half its height instead.
QtObject {
    readonly property real check: 3.5   // a check box
    readonly property int label: 4      // a badge inside a line of text
    readonly property int field: 5      // a text field, a metric pill
    readonly property int inset: 6      // a box inside a card: a path, code, a chip, an icon
    readonly property int control: 7    // buttons, tabs, rows and the panels inside a card
    readonly property int card: 8       // cards, banners and notices
    readonly property int listCard: 9   // the cards of a sheet's list, and its search field
    readonly property int dialog: 10    // dialogs and the new-box wizard
}
