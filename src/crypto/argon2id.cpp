#include "argon2id.hpp"

#include <cstdlib>

#include <argon2.h>

#include "crypto/buffers.hpp"

namespace quenlatch_crypto {

static_assert(ARGON2_VERSION_NUMBER == 0x13);

namespace {

// The 19 MiB of blocks on huge pages where the system has them: a fresh
// process otherwise takes one page fault per 4 KiB, as long as a third of the
// derivation. The library wipes the blocks before handing them back.
int allocate_blocks(std::uint8_t** memory, std::size_t size) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* blocks = std::aligned_alloc(kHugePage, rounded);
    if (blocks == nullptr) return ARGON2_MEMORY_ALLOCATION_ERROR;
    prefer_huge_pages(blocks, rounded);
    *memory = static_cast<std::uint8_t*>(blocks);
    return ARGON2_OK;
}

void free_blocks(std::uint8_t* memory, std::size_t) { std::free(memory); }

}  // namespace

std::expected<Key32, std::string> argon2id(ByteView secret, ByteView salt) {
    Key32 key{};
    // The library reads the password and salt only; its fields are not const.
    argon2_context context{};
    context.out = key.data();
    context.outlen = static_cast<std::uint32_t>(key.size());
    context.pwd = const_cast<std::uint8_t*>(secret.data());
    context.pwdlen = static_cast<std::uint32_t>(secret.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = kArgon2Passes;
    context.m_cost = kArgon2MemoryKiB;
    context.lanes = kArgon2Lanes;
    context.threads = kArgon2Lanes;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = allocate_blocks;
    context.free_cbk = free_blocks;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int status = argon2_ctx(&context, Argon2_id);
    if (status != ARGON2_OK) return std::unexpected(std::string(argon2_error_message(status)));
    return key;
}

}  // namespace quenlatch_crypto
