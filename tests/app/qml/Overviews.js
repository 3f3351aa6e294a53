.pragma library

// Overviews as the program prints them, for the screens under test.

function ready(extra) {
    const overview = {
        authorized: true,
        workspace_exists: true,
        account: { signed_in: false },
        mount: { destination: "/home/tester/OltoDrive", exists: true, native: false, linked: true },
        cloud: { connected: false },
        workspace: { head_revision: "12" },
        usage: { storage_bytes: 1536, files: 1234 },
        recovery: { configured: false }
    }
    for (const key in extra)
        overview[key] = extra[key]
    return overview
}

function firstRun() {
    return {
        authorized: true,
        workspace_exists: false,
        account: { signed_in: false },
        mount: { destination: "/home/tester/OltoDrive", exists: false, native: false, linked: false },
        cloud: { connected: false }
    }
}

function locked() {
    const overview = firstRun()
    overview.workspace_exists = true
    overview.authorized = false
    return overview
}

function conflict(id, actor) {
    return { conflict_id: id, actor: actor === undefined ? { actor: "claude-code" } : actor,
             reason: "Both sides changed notes/plan.md", created_at: "2025-03-04T10:20:30Z" }
}
