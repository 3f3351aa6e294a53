.pragma library

// The conflict review sheet's states for the screenshot program: the diff of
// a text write, each operation card, the merged editor, the guardrail, loading,
// and the questions before a discard and before instructions are committed.

// Details as `conflicts --inspect` prints them.
function textOp(path, text) {
    return { op: "write", path: path, bytes: Qt.btoa(text) }
}

function op(name, fields) {
    return Object.assign({ op: name }, fields)
}

const headText = "# Release plan\n\nShip the sync retry on Monday.\nRun the whole suite first.\n" +
                 "Owner signs off the notes.\n\n## Risks\n- flaky network tests\n"
const agentText = "# Release plan\n\nShip the sync retry on Tuesday, after the daemon change lands.\n" +
                  "Run the whole suite first.\nOwner signs off the notes.\n\n## Risks\n- flaky network tests\n" +
                  "- the retry limit needs a benchmark with a very long explanation line that runs past the visible width of the column\n"

// 48213 bytes of 0xFF: no UTF-8 text.
const binary = "////".repeat(16071)

const operations = [
    textOp("docs/release-plan.md", agentText),
    op("write", { path: "assets/logo.png", bytes: binary }),
    op("write_upload", { path: "data/export.parquet", upload_id: "up-7f3a9c" }),
    op("create_dir", { path: "notes/2025", mode: 493 }),
    op("symlink", { path: "current", target: "releases/2025-03" }),
    op("delete", { path: "docs/old-plan.md", recursive: false }),
    op("move", { from: "drafts/idea.md", to: "docs/idea.md" }),
    op("chmod", { path: "run.sh" })
]

const heads = {
    "docs/release-plan.md": headText,
    "docs/old-plan.md": "# Old plan\n\nThis plan was replaced by the release plan.\nKeep it until March.\n"
}

function detail(id, ops, guardrail) {
    const reason = guardrail ? "protected instruction paths require the instruct grant"
                             : "touched binding docs/release-plan.md changed since base revision"
    return { conflict_id: id, reason: reason, created_at: "2025-03-04T10:20:30Z", base_revision: "41",
             comparison_head: "44", candidate: { operations: ops } }
}

// The conflict as the overview lists it.
function conflict(id, guardrail) {
    return { conflict_id: id, reason: detail(id, [], guardrail).reason, actorDisplayName: "claude-code",
             isInstructionGuardrail: !!guardrail }
}

const scenes = [
    { name: "conflict-diff", conflict: conflict("c1"), detail: detail("c1", operations), select: 0 },
    { name: "conflict-binary", conflict: conflict("c1"), detail: detail("c1", operations), select: 1 },
    { name: "conflict-upload", conflict: conflict("c1"), detail: detail("c1", operations), select: 2 },
    { name: "conflict-mkdir", conflict: conflict("c1"), detail: detail("c1", operations), select: 3 },
    { name: "conflict-symlink", conflict: conflict("c1"), detail: detail("c1", operations), select: 4 },
    { name: "conflict-delete", conflict: conflict("c1"), detail: detail("c1", operations), select: 5 },
    { name: "conflict-move", conflict: conflict("c1"), detail: detail("c1", operations), select: 6 },
    { name: "conflict-unknown", conflict: conflict("c1"), detail: detail("c1", operations), select: 7 },
    { name: "conflict-guardrail-unread", conflict: conflict("c2", true), detail: detail("c2", [textOp("AGENTS.md", "Always run the tests.\nNever push to main.\n")], true),
      select: 0 },
    { name: "conflict-merged", conflict: conflict("c2", true), detail: detail("c2", [textOp("AGENTS.md", "Always run the tests.\nNever push to main.\n")], true),
      select: 0, merged: true },
    { name: "conflict-decided", conflict: conflict("c1"), detail: detail("c1", operations), select: 0, keepLocal: true },
    { name: "conflict-external", conflict: conflict("c2", true), detail: detail("c2", [textOp("AGENTS.md", "Always run the tests.\nNever push to main.\n")], true),
      select: 0, external: "Always run the tests.\nNever push to main.\nAsk before deleting files.\n" },
    { name: "conflict-loading", detail: null, select: 0 },
    { name: "conflict-discard", conflict: conflict("c1"), detail: detail("c1", operations), select: 0, discard: true },
    { name: "conflict-approval", conflict: conflict("c2", true), detail: detail("c2", [textOp("AGENTS.md", "Always run the tests.\nNever push to main.\n")], true),
      select: 0, keepLocal: true, approval: true }
]
