// libFuzzer entry for the daemon protocol's request and reply readers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "daemon_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto broken = daemon_fuzz::check_daemon_readers(input)) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
