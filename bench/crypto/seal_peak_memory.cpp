// Seals one large plaintext once, for peak-memory measurement:
//   /usr/bin/time -v crypto_seal_peak_memory [MiB] [random|compressible] [threads]
// The plaintext itself counts: the peak includes it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/envelope/seal.hpp"
#include "plaintexts.hpp"

// Builds the whole plaintext in memory, seals it with freshly generated keys and prints what came
// out, or prints the error and exits with 1 so that a failed run is not taken for a measurement.
int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // Any other word, or none, selects compressible text.
    const bool random = argc > 2 && std::string(argv[2]) == "random";
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1;
    // The default 1024 becomes 1,073,741,824 bytes; an argument that is not a number parses as 0.
    const std::size_t size = mebibytes << 20;
    const auto plaintext = random ? crypto_test::lcg_bytes(size, 42) : crypto_test::text_bytes(size);
    const auto keys = quenlatch_crypto::keys::WorkspaceKeys::generate();
    const auto sealed = quenlatch_crypto::envelope::seal("workspace", "file-version", plaintext, keys, {threads});
    if (!sealed) {
        std::fprintf(stderr, "%s\n", sealed.error().message().c_str());
        return 1;
    }
    std::size_t stored = 0;
    // Adds up the blobs alone; the manifest is not counted.
    for (const auto& blob : sealed->blobs) stored += blob.sealed.size();
    std::printf("sealed %zu MiB (%s) into %zu blobs, %zu bytes, codec %s\n", mebibytes,
                random ? "random" : "compressible", sealed->blobs.size(), stored, sealed->manifest.codec.c_str());
    return 0;
}
