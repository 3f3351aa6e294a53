/*
 * Runs one command inside a box, with a PATH made of the box's bin directory and, if allowed, the
 * system directories. The program is looked up in those directories, started with an adjusted copy
 * of this process's environment and waited for. The function returns normally only when the
 * command exits with 0. A command that is not found or fails ends this process with a matching
 * exit code, while errors in setting up, starting or waiting come back as a `Result`.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "boxes/bin_dir.hpp"
#include "cli/arms/boxes_arms.hpp"

extern char** environ;

namespace olto_drive {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The command's own environment with the three box variables set.
std::vector<std::string> box_environment(const std::string& path, const quenlatch_store::boxes::BoxEntry& box) {
    std::vector<std::string> variables;
    for (char** item = environ; *item != nullptr; ++item) {
        const std::string_view variable(*item);
        // Old values are dropped before the new ones are appended, since a lookup usually takes
        // the first of two equal names. The `=` in the prefix keeps longer names, so `PATH_INFO=x`
        // passes through.
        if (variable.starts_with("PATH=") || variable.starts_with("QUENLATCH_WORKSPACE=") ||
            variable.starts_with("OLTO_DRIVE_BOX="))
            continue;
        variables.emplace_back(variable);
    }
    variables.push_back("PATH=" + path);
    variables.push_back("QUENLATCH_WORKSPACE=" + box.workspace_path);
    variables.push_back("OLTO_DRIVE_BOX=" + box.id);
    return variables;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until the
// spawn. The closing null marks the end of the list for `posix_spawn`.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

quenlatch_protocol::Result<void> run_box_exec(const quenlatch_store::boxes::BoxEntry& box, const fs::path& bin_dir,
                          bool allow_system_posix, const std::vector<std::string>& command) {
    if (command.empty()) return fail(ProtocolError::invalid("missing command to execute"));
    std::vector<fs::path> search{bin_dir};
    if (allow_system_posix) search.insert(search.end(), {"/bin", "/usr/bin"});
    std::string path;
    for (const fs::path& directory : search) {
        // PATH has no way to escape a colon: `/a:b` would be read as the two directories `/a` and
        // `b`.
        if (directory.string().find(':') != std::string::npos)
            return fail(ProtocolError::invalid("build isolated PATH for box exec"));
        if (!path.empty()) path += ':';
        path += directory.string();
    }

    const std::string& word = command.front();
    fs::path program;
    // A word with a slash or backslash is used as a path as it stands, without the lookup.
    // Otherwise the first match wins, and the bin directory comes before the system ones.
    if (word.find_first_of("/\\") != std::string::npos) {
        program = word;
    } else {
        for (const fs::path& directory : search) {
            if (quenlatch_store::box_templates::is_executable_file(directory / word)) {
                program = directory / word;
                break;
            }
        }
        if (program.empty()) {
            std::fprintf(stderr, "error: command '%s' is not installed on box '%s' (isolated PATH: %s)\n",
                         word.c_str(), box.id.c_str(), path.c_str());
            std::fflush(stdout);
            // 127 is the shell's code for a command not found. `_Exit` skips the normal cleanup
            // and need not flush streams, hence the flush before it.
            std::_Exit(127);
        }
    }

    std::vector<std::string> arguments = command;
    std::vector<std::string> environment = box_environment(path, box);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t child = -1;
    // The plain form, not `posix_spawnp`, because the program is already resolved and this
    // process's own PATH must play no part. `argv[0]` stays the word as given.
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return fail(ProtocolError::unavailable("execute '" + word + "' in box '" + box.id + "'"));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so only other errors end it.
        if (errno != EINTR) return fail(ProtocolError::unavailable("execute '" + word + "' in box '" + box.id + "'"));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::fflush(stdout);
    // Passes the child's code on, so an exit with 3 ends this process with 3; a child killed by a
    // signal has no exit code and gives 1.
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace olto_drive
