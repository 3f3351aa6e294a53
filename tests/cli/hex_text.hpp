#pragma once

// Random hexadecimal text: printable by `cat`, and large enough after
// compression to be kept as a blob of its own.

#include <random>
#include <string>

namespace cli_test {

inline std::string hex_text(unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < 100'000) text += "0123456789abcdef"[random() % 16];
    return text;
}

}  // namespace cli_test
