#pragma once

// Runs a program to its end with no shell: standard input on /dev/null,
// standard output and error captured, no descriptor of ours inherited, and
// an optional time limit after which the program is killed.

#include <spawn.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_platform {

// The file actions and attributes of one posix_spawn, released together.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

struct ProgramOutcome {
    // The exit status; none when a signal ended the program (also the kill at the time limit).
    std::optional<int> exit_status;
    std::string output;
    std::string error_output;
    bool succeeded() const { return exit_status == 0; }
};

// Unavailable with the system's text when the program cannot be started or waited for.
quenlatch_protocol::Result<ProgramOutcome> run_program(const std::vector<std::string>& argv,
                                                       std::optional<std::chrono::milliseconds> time_limit);

}  // namespace quenlatch_platform
