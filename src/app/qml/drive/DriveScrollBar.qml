import QtQuick
import QtQuick.Controls.Basic as C

// The drive column's scroll bar. DriveView makes it once the column first
// overflows, so the window's first frame does not wait for the controls' style.
C.ScrollBar {
    policy: C.ScrollBar.AlwaysOn
}
