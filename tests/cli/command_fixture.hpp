#pragma once

// A workspace made with `init` and `auth login` for the real program; the
// daemon is started on demand by the first command and stopped with the
// fixture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "program_workspace.hpp"

namespace cli_test {

namespace fs = std::filesystem;

inline constexpr const char* kCredential = "local owner credential";

// Hashes, ids and times change from run to run; the golden texts name them.
inline std::string masked(std::string text) {
    static const std::vector<std::pair<std::regex, std::string>> rules = {
        {std::regex("[0-9a-f]{64}"), "<hash>"},
        {std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"), "<uuid>"},
        {std::regex("[0-9a-f]{32}"), "<id>"},
        {std::regex("\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z"), "<time>"},
    };
    for (const auto& [pattern, name] : rules) text = std::regex_replace(text, pattern, name);
    return text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Commands : public ProgramWorkspace {
protected:
    Commands() : ProgramWorkspace("qlc-") {
        std::ofstream(root_ / "hello.txt") << "hello\n";
        std::ofstream(root_ / "binary.bin") << std::string("\xff\xfe\x00", 3);
    }
    void SetUp() override {
        ASSERT_EQ(run({"init"}).status, 0);
        ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, std::string(kCredential) + "\n").status, 0);
    }
};

}  // namespace cli_test
