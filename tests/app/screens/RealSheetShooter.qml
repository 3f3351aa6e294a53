import QtQuick
import QtQuick.Window
import OltoDrive

// The agents hub and the recall sheet on the real models against the real
// olto-drive, in a private HOME holding Claude Code's and Cursor's folders
// and memory written through the command line. Saves the hub as found, the
// hub after Cursor was connected under Memory, the recall sheet as it opens
// and after a word typed in two bursts, which must have run one search.
// Exits 0 when all of it happened, 1 otherwise.
Window {
    id: shooter
    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"
    property string step: "hub"
    property int searches: 0
    property Item sheet: null

    width: 600
    height: 600
    visible: true
    color: Brand.paper

    Component { id: hubComponent; AgentsSheet { model: DriveModel; agents: AgentsModel } }
    Component { id: recallComponent; RecallSheet { model: DriveModel; recall: RecallModel } }

    readonly property Connections searchCount: Connections {
        target: RecallModel
        function onLoadingChanged() {
            if (RecallModel.loading)
                shooter.searches += 1
        }
    }
    readonly property Connections notices: Connections {
        target: DriveModel
        function onNoticeChanged() {
            if (CommandSession.notice)
                console.info("notice: " + CommandSession.notice)
        }
    }

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function fail(why) {
        console.error(why)
        Qt.exit(1)
    }

    function save(name, then) {
        shooter.contentItem.grabToImage(function (result) {
            const file = outputDirectory + "/" + name + "-" + scheme + ".png"
            if (!result.saveToFile(file))
                fail("could not write " + file)
            else
                then()
        })
    }

    function show(component) {
        if (sheet)
            sheet.destroy()
        sheet = component.createObject(shooter.contentItem)
        shooter.width = sheet.implicitWidth
        shooter.height = sheet.implicitHeight
    }

    function type(text) {
        const field = find(sheet, "queryField")
        field.forceActiveFocus()
        field.insert(field.length, text)
    }

    Component.onCompleted: show(hubComponent)

    readonly property Timer poll: Timer {
        interval: 200
        repeat: true
        running: true
        onTriggered: {
            if (!!CommandSession.busy || AgentsModel.loading)
                return
            const agents = AgentsModel.reportedAgents
            const detected = agents.filter(agent => agent.detected).map(agent => agent.id)
            if (shooter.step === "hub" && agents.length > 0) {
                if (detected.join(",") !== "claude-code,cursor")
                    shooter.fail("detected: " + detected.join(","))
                // The toolbar keeps to the sheet's margin, as the re-scan button above does.
                const last = shooter.find(shooter.sheet, "copyMcpJson")
                const margin = shooter.find(shooter.sheet, "rescan")
                const lastRight = last.mapToItem(shooter.sheet, last.width, 0).x
                const marginRight = margin.mapToItem(shooter.sheet, margin.width, 0).x
                if (lastRight > marginRight)
                    shooter.fail("the toolbar runs " + (lastRight - marginRight) + " past its margin")
                stop()
                shooter.save("agents-hub", function () {
                    AgentsModel.pickTier("cursor", "memory")
                    shooter.find(shooter.find(shooter.sheet, "agent-cursor"), "applyTier").clicked()
                    shooter.step = "connected"
                    start()
                })
            } else if (shooter.step === "connected") {
                const cursor = agents.find(agent => agent.id === "cursor")
                if (!cursor.connected || cursor.profile !== "memory")
                    shooter.fail("Cursor is not connected under memory")
                stop()
                shooter.save("agents-hub-connected", function () {
                    shooter.step = "recall"
                    shooter.show(recallComponent)
                    opened.start()
                })
            }
        }
    }
    readonly property Timer opened: Timer {
        interval: 400
        onTriggered: shooter.save("recall-explainer", function () {
            shooter.type("write-ahead jour")
            burst.start()
        })
    }
    // The second burst comes before the first one's pause is over.
    readonly property Timer burst: Timer {
        interval: 120
        onTriggered: {
            shooter.type("nal")
            hits.start()
        }
    }
    readonly property Timer hits: Timer {
        interval: 200
        repeat: true
        onTriggered: {
            if (RecallModel.loading || RecallModel.query === "")
                return
            stop()
            if (shooter.searches !== 1)
                shooter.fail("searches run: " + shooter.searches)
            if (RecallModel.query !== "write-ahead journal" || RecallModel.hits.count === 0)
                shooter.fail("no hits for " + RecallModel.query + ": " + RecallModel.error)
            shooter.save("recall-hits", function () { Qt.exit(0) })
        }
    }
    readonly property Timer deadline: Timer {
        interval: 180000
        running: true
        onTriggered: shooter.fail("stuck at " + shooter.step + ": " + CommandSession.notice + " " + AgentsModel.error)
    }
}
