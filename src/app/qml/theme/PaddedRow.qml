import QtQuick
import OltoDrive

// A block of the column: its content as wide as the column, 16 points from
// the sides and 12 from top and bottom.
Item {
    id: row
    default property alias content: holder.data
    implicitHeight: holder.childrenRect.height + 24
    implicitWidth: holder.childrenRect.width + 32

    Item {
        id: holder
        x: 16
        y: 12
        width: row.width - 32
        height: childrenRect.height
    }
}
