.pragma library

// The conflict review sheet's states for the screenshot program: the diff of
// a text write, each operation card, the merged editor, the guardrail, loading.

function textOp(path, text) {
    return { op: "write", kind: "write", path: path, badge: "WRITE", displayPath: path, effectivePath: path,
             decodedUTF8: text, isTextWrite: true, content: "present", byteCount: text.length }
}

function op(kind, name, fields) {
    return Object.assign({ op: name, kind: kind, badge: name.toUpperCase(), isTextWrite: false, content: "absent",
                           byteCount: 0 }, fields)
}

const headText = "# Release plan\n\nShip the sync retry on Monday.\nRun the whole suite first.\n" +
                 "Owner signs off the notes.\n\n## Risks\n- flaky network tests\n"
const agentText = "# Release plan\n\nShip the sync retry on Tuesday, after the daemon change lands.\n" +
                  "Run the whole suite first.\nOwner signs off the notes.\n\n## Risks\n- flaky network tests\n" +
                  "- the retry limit needs a benchmark with a very long explanation line that runs past the visible width of the column\n"

const operations = [
    textOp("docs/release-plan.md", agentText),
    op("write", "write", { path: "assets/logo.png", displayPath: "assets/logo.png", effectivePath: "assets/logo.png",
                           badge: "BINARY", content: "present", byteCount: 48213 }),
    op("writeUpload", "write_upload", { path: "data/export.parquet", displayPath: "data/export.parquet",
                                         effectivePath: "data/export.parquet", badge: "UPLOAD",
                                         upload_id: "up-7f3a9c" }),
    op("createDir", "create_dir", { path: "notes/2025", displayPath: "notes/2025", effectivePath: "notes/2025",
                                    badge: "MKDIR", mode: 493 }),
    op("symlink", "symlink", { path: "current", displayPath: "current", effectivePath: "current", badge: "SYMLINK",
                               target: "releases/2025-03" }),
    op("delete", "delete", { path: "docs/old-plan.md", displayPath: "docs/old-plan.md",
                             effectivePath: "docs/old-plan.md", badge: "DELETE", recursive: false }),
    op("move", "move", { from: "drafts/idea.md", to: "docs/idea.md", displayPath: "drafts/idea.md → docs/idea.md",
                         effectivePath: "docs/idea.md", badge: "MOVE" }),
    op("unknown", "chmod", { path: "run.sh", displayPath: "run.sh", effectivePath: "run.sh", badge: "CHMOD" })
]

const heads = {
    "docs/release-plan.md": headText,
    "docs/old-plan.md": "# Old plan\n\nThis plan was replaced by the release plan.\nKeep it until March.\n"
}

function detail(id, ops, guardrail) {
    const reason = guardrail ? "protected instruction paths require the instruct grant"
                             : "touched binding docs/release-plan.md changed since base revision"
    return { conflict_id: id, reason: reason, base_revision: "41", comparison_head: "44",
             conflict: { conflict_id: id, reason: reason, actorDisplayName: "claude-code",
                         isInstructionGuardrail: !!guardrail },
             candidate: { operations: ops } }
}

const scenes = [
    { name: "conflict-diff", detail: detail("c1", operations), select: 0 },
    { name: "conflict-binary", detail: detail("c1", operations), select: 1 },
    { name: "conflict-upload", detail: detail("c1", operations), select: 2 },
    { name: "conflict-mkdir", detail: detail("c1", operations), select: 3 },
    { name: "conflict-symlink", detail: detail("c1", operations), select: 4 },
    { name: "conflict-delete", detail: detail("c1", operations), select: 5 },
    { name: "conflict-move", detail: detail("c1", operations), select: 6 },
    { name: "conflict-unknown", detail: detail("c1", operations), select: 7 },
    { name: "conflict-guardrail-unread", detail: detail("c2", [textOp("AGENTS.md", "Always run the tests.\nNever push to main.\n")], true),
      select: 0 },
    { name: "conflict-merged", detail: detail("c2", [textOp("AGENTS.md", "Always run the tests.\nNever push to main.\n")], true),
      select: 0, merged: true },
    { name: "conflict-loading", detail: null, select: 0 }
]
