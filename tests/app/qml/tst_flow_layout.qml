import QtQuick
import QtTest
import OltoDrive

TestCase {
    id: testCase
    name: "FlowLayout"
    width: 400
    height: 300
    when: windowShown
    visible: true

    Component {
        id: threeChips
        FlowLayout {
            Rectangle { implicitWidth: 40; implicitHeight: 20 }
            Rectangle { implicitWidth: 40; implicitHeight: 20 }
            Rectangle { implicitWidth: 40; implicitHeight: 20 }
        }
    }
    Component {
        id: mixedHeights
        FlowLayout {
            spacing: 4
            lineSpacing: 6
            Rectangle { implicitWidth: 50; implicitHeight: 10 }
            Rectangle { implicitWidth: 50; implicitHeight: 30 }
            Rectangle { implicitWidth: 50; implicitHeight: 10 }
        }
    }
    Component { id: empty; FlowLayout {} }
    Component {
        id: zeroFirst
        FlowLayout {
            Rectangle { implicitWidth: 0; implicitHeight: 10 }
            Rectangle { implicitWidth: 60; implicitHeight: 10 }
        }
    }

    function layOut(component, width) {
        const flow = createTemporaryObject(component, testCase, { width: width })
        waitForItemPolished(flow)
        return flow
    }

    function test_fits_at_130_and_wraps_at_125() {
        const fits = layOut(threeChips, 130)
        compare(fits.children[2].x, 90)
        compare(fits.children[2].y, 0)
        compare(fits.implicitHeight, 20)
        compare(fits.sizeThatFits(130), Qt.size(130, 20))

        const wraps = layOut(threeChips, 125)
        compare(wraps.children[1].x, 45)
        compare(wraps.children[2].x, 0)
        compare(wraps.children[2].y, 25)
        compare(wraps.implicitHeight, 45)
        compare(wraps.sizeThatFits(125), Qt.size(125, 45))
    }

    function test_without_a_width_everything_is_one_line() {
        const flow = layOut(threeChips, 0)
        compare(flow.sizeThatFits(-1), Qt.size(130, 20))
        compare(flow.implicitWidth, 130)
    }

    function test_no_children() {
        const flow = layOut(empty, 100)
        compare(flow.sizeThatFits(100), Qt.size(100, 0))
        compare(flow.sizeThatFits(-1), Qt.size(0, 0))
    }

    function test_next_line_starts_below_the_tallest() {
        const flow = layOut(mixedHeights, 110)
        compare(flow.children[2].y, 36)
        compare(flow.implicitHeight, 46)
    }

    function test_a_wide_child_stays_on_the_first_line() {
        const flow = layOut(threeChips, 30)
        compare(flow.children[0].y, 0)
        compare(flow.children[0].width, 40)
        compare(flow.sizeThatFits(30).width, 30)
    }

    function test_zero_width_child_at_line_start() {
        // Measuring counts no gap after it: the next child fits in 60...
        const flow = layOut(zeroFirst, 60)
        compare(flow.sizeThatFits(60), Qt.size(60, 10))
        // ...but placing adds the gap after it all the same.
        compare(flow.children[1].x, 0)
        compare(flow.children[1].y, 15)
        const wider = layOut(zeroFirst, 65)
        compare(wider.sizeThatFits(65), Qt.size(65, 10))
        compare(wider.children[1].x, 5)
        compare(wider.children[1].y, 0)
    }
}
