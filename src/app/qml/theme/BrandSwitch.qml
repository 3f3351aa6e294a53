import QtQuick
import OltoDrive
import QtQuick.Templates as T

// An on/off switch in the scheme's colours: off, a quiet track with a knob
// outlined on it; on, the primary fill with its label's colour as the knob.
T.Switch {
    id: control
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    padding: 0
    opacity: enabled ? 1.0 : 0.48
    Accessible.name: text

    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 34
        implicitHeight: 20
        radius: height / 2
        color: control.checked ? Brand.primary : Brand.line
        FocusRing { shown: control.visualFocus; innerRadius: parent.radius }
        Rectangle {
            objectName: "knob"
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.checked ? Brand.primaryLabel : Brand.surface
            border.width: control.checked ? 0 : 1
            border.color: Brand.muted
        }
    }
}
