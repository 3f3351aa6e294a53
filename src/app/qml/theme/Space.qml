pragma Singleton
import QtQuick

// The spaces between and around things, in logical pixels (one design point
// each). Gaps between siblings come in five steps, smallest first, each named
// by what it most often separates; then the insets of windows, sheets and
// dialogs.
QtObject {
    readonly property int tight: 2      // lines that read as one: a name over its detail, a title and its subtitle
    readonly property int inline: 4     // an icon and its word; the lines of one card
    readonly property int related: 6    // the items of one row; the rows of a small group
    readonly property int group: 8      // the controls of one group; the parts of a card
    readonly property int section: 12   // blocks, the blocks of a page, sections, the parts of a window

    readonly property int edge: 18      // a window's or sheet's content from its sides
    readonly property int bar: 14       // a sheet's title bar, above and below its text
    readonly property int footer: 12    // a sheet's bottom bar, above and below its buttons
    readonly property int dialog: 16    // around a dialog's content
}
