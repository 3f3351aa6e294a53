#pragma once

// Runs the current test again in a child copy of this program, under
// conditions a test cannot set up in its own process: a private D-Bus
// session with an unlocked gnome-keyring, or no reachable session bus.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ChildRun {
    int exit_status = -1;  // -1 when the child did not exit normally
    std::string output;    // standard output and error together
    bool keyring_did_not_start = false;
};

// Whether this process is such a child copy.
bool in_child_run();

// HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point into `home`; the keyring's
// name is owned on the bus before the test starts. No display is named, so
// a prompt the keyring raises cannot be shown and counts as dismissed.
ChildRun rerun_with_private_keyring(const std::filesystem::path& home);

// The same session bus, where the bus starts gnome-keyring on first use
// without a login keyring: the Secret Service answers but has no default
// collection.
ChildRun rerun_with_keyring_without_default_collection(const std::filesystem::path& home);

// HOME points at `home`; the session bus address names no socket.
ChildRun rerun_without_session_bus(const std::filesystem::path& home);

// As the unprivileged user "nobody" (through setpriv), HOME pointing at
// `home`, which that user must be able to write. For checks that root, who
// reads everything, cannot make.
ChildRun rerun_as_unprivileged_user(const std::filesystem::path& home);

// As root still, HOME pointing at `home`, without the capabilities to read,
// write and search past file permissions: for checks that need root's own
// devices besides (such as /dev/fuse where only root may open it).
ChildRun rerun_without_reading_past_permissions(const std::filesystem::path& home);

// Whether the programs a private keyring needs are installed.
bool private_keyring_available();

}  // namespace test_support
