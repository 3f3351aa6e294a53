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

// `environment` is the child's whole environment; `input` is written to its
// standard input, which is then closed.
Finished run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                     const std::string& input = {});

}  // namespace cli_test
