#pragma once

// One libFuzzer entry and one corpus replay for every fuzz target: a target
// is a check that answers what an input broke, or nothing. The fuzzer aborts
// on a broken input; the ordinary suite replays the corpus through the same
// check.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// Every file of the corpus directory, in name order: (name, bytes).
inline std::vector<std::pair<std::string, std::string>> corpus_inputs(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(directory))
        if (item.is_regular_file()) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        inputs.emplace_back(file.filename().string(),
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return inputs;
}

}  // namespace test_support

// Defines the libFuzzer entry over `check`, a function of std::string_view
// answering std::optional<std::string>.
#define OLTO_FUZZ_ENTRY(check)                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {         \
        const std::string_view input(reinterpret_cast<const char*>(data), size);                \
        if (const std::optional<std::string> broken = check(input)) {                           \
            std::fprintf(stderr, "%s\n", broken->c_str());                                      \
            std::abort();                                                                       \
        }                                                                                       \
        return 0;                                                                               \
    }
