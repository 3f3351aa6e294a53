pragma Singleton
import QtQuick
import OltoDrive

// The palette every screen draws with, following the desktop's colour scheme;
// the font families and text styles are Type's.
QtObject {
    id: brand

    readonly property ColorScheme scheme: ColorScheme {}
    readonly property bool dark: scheme.dark

    function pair(light: color, darkValue: color): color { return dark ? darkValue : light }

    readonly property color paper: pair("#F8F9F3", "#12221A")
    readonly property color surface: pair("#FFFFFF", "#1A3025")
    readonly property color ink: pair("#16291F", "#F1F5EC")
    readonly property color primary: pair("#193C2B", "#C9F4A1")
    readonly property color primaryHover: pair("#2B5037", "#DAF8BD")
    // The label on a primary fill (a property may not start with "on" in QML).
    readonly property color primaryLabel: pair("#FFFFFF", "#12221A")
    readonly property color accent: pair("#315C37", "#C9F4A1")
    readonly property color muted: pair("#536358", "#9BB0A1")
    readonly property color line: pair("#D6DED2", "#2C4636")
    readonly property color soft: pair("#E9EFE3", "#21392C")
    readonly property color live: pair("#3F803E", "#7FD17A")
    readonly property color warn: pair("#B4690E", "#E6A756")
    readonly property color tile: pair("#193C2B", "#285A41")
    readonly property color green: "#193C2B"
    readonly property color lime: "#C9F4A1"

    function withOpacity(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity)
    }
}
