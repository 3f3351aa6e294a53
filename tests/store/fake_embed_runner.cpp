// A stand-in for an external embedding runner. Its behaviour is chosen by
// the name it is started under (the tests link it under each mode's name):
//   vector     a vector counting the input's bytes by value (byte % 384)
//   zeros      384 zeros
//   exit1      a valid vector, then exit status 1
//   short      an array of two numbers
//   trailing   a valid vector followed by a word
//   nonfinite  a vector holding a number beyond the float range
//   hang       reads its input and never answers
// It refuses (exit 3) to run with OLTO_DRIVE_TEST_SECRET in its environment,
// and (exit 2) without the expected arguments or an existing model file.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void print_vector(const std::vector<double>& values) {
    std::cout << '[';
    for (std::size_t i = 0; i < values.size(); ++i) std::cout << (i ? "," : "") << values[i];
    std::cout << ']';
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("OLTO_DRIVE_TEST_SECRET") != nullptr) return 3;
    if (argc != 5 || std::string(argv[1]) != "--model" || std::string(argv[3]) != "--accelerator" ||
        std::string(argv[4]) != "cpu" || !std::filesystem::is_regular_file(argv[2]))
        return 2;
    const std::string mode = std::filesystem::path(argv[0]).filename().string();
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    std::vector<double> counts(384, 0.0);
    for (const unsigned char byte : input) counts[byte % 384] += 1.0;

    if (mode == "hang") {
        for (;;) pause();
    }
    if (mode == "zeros") {
        print_vector(std::vector<double>(384, 0.0));
        std::cout << '\n';
        return 0;
    }
    if (mode == "short") {
        std::cout << "[0.5, 0.25]\n";
        return 0;
    }
    if (mode == "nonfinite") {
        counts[7] = 1e39;
    }
    print_vector(counts);
    if (mode == "trailing") std::cout << " done";
    std::cout << "\r\n";
    return mode == "exit1" ? 1 : 0;
}
