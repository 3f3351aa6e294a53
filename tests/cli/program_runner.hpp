#pragma once

// The built program run as a child process with a given environment and
// standard input, its two output streams and exit status collected.

#include <string>
#include <vector>

namespace cli_test {

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Where the child's standard output goes: collected into `out`, or one of
// the places a write fails (a full device, no descriptor at all, a pipe
// nobody reads).
enum class Output { Collected, Full, Closed, BrokenPipe };

// `environment` is the child's whole environment; `input` is written to its
// standard input, which is then closed.
Finished run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                     const std::string& input = {}, Output output = Output::Collected);

// Started and left running, standard output on `output`, standard input and
// error on /dev/null; answers the child's process id.
int start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int output);

}  // namespace cli_test
