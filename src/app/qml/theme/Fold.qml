import QtQuick
import OltoDrive

// A panel that opens and closes. Opened or closed inside Motion.animate, its
// height unfolds from nothing (or folds to nothing) while it fades, on an
// ease-in-out curve; otherwise it shows or hides at once. The panel is made
// when it opens and dropped once it has folded away.
Item {
    id: fold
    property bool shown: false
    default property Component panel
    readonly property alias item: loader.item
    // 0 folded, 1 open.
    property real openness: 0
    readonly property alias animation: animation

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight * openness
    visible: openness > 0
    opacity: openness
    clip: openness < 1

    onShownChanged: {
        animation.stop()
        const target = shown ? 1 : 0
        if (Motion.duration <= 0 || openness === target) {
            openness = target
            return
        }
        animation.duration = Motion.duration
        animation.to = target
        animation.start()
    }
    // A panel made inside an opening one stands as it is: only the outer one moves.
    Component.onCompleted: {
        animation.stop()
        openness = shown ? 1 : 0
    }

    Loader {
        id: loader
        width: fold.width
        sourceComponent: fold.panel
        active: fold.shown || fold.openness > 0
    }
    NumberAnimation {
        id: animation
        target: fold
        property: "openness"
        // The cubic curve of a standard ease-in-out.
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
    }
}
