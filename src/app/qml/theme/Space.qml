pragma Singleton
import QtQuick

// The spaces between and around things, in logical pixels (one design point
// each). Gaps between siblings, smallest first, each named by what it most
// often separates; then the insets of windows, sheets and dialogs.
QtObject {
    readonly property int hairline: 1   // lines that read as one: a name over its detail
    readonly property int tight: 2      // a line and its caption
    readonly property int snug: 3       // a title and its subtitle
    readonly property int inline: 4     // an icon and its word
    readonly property int close: 5      // the lines of one card
    readonly property int related: 6    // the items of one row
    readonly property int near: 7       // the rows of a small group
    readonly property int group: 8      // the controls of one group
    readonly property int card: 9       // the parts of a card or settings section
    readonly property int block: 10     // blocks beside each other
    readonly property int page: 11      // the blocks of a page
    readonly property int section: 12   // sections
    readonly property int part: 14      // the parts of a window

    readonly property int edge: 18      // a window's or sheet's content from its sides
    readonly property int bar: 14       // a sheet's title bar, above and below its text
    readonly property int footer: 12    // a sheet's bottom bar, above and below its buttons
    readonly property int dialog: 16    // around a dialog's content
}
