#pragma once

// The commits the crash test's child process makes, one after another: each
// writes a 1 KiB file, moves the previous one into "archive" and deletes the
// one before that, so that every tree table and the file versions change.
// The parent rebuilds the same names and bytes to check what survived.

#include <cstdint>
#include <string>

#include "protocol/records/commit_request.hpp"

namespace store_test::commit_loop {

inline std::string written_path(const std::string& prefix, std::uint64_t step) {
    return "docs/" + prefix + "-" + std::to_string(step) + ".md";
}

inline std::string archived_path(const std::string& prefix, std::uint64_t step) {
    return "archive/" + prefix + "-" + std::to_string(step) + ".md";
}

inline quenlatch_protocol::Bytes written_bytes(const std::string& prefix, std::uint64_t step) {
    const std::string seed = prefix + "/" + std::to_string(step) + ";";
    quenlatch_protocol::Bytes bytes;
    while (bytes.size() < 1024) bytes.push_back(static_cast<std::uint8_t>(seed[bytes.size() % seed.size()]));
    return bytes;
}

inline std::string operation_id(const std::string& prefix, std::uint64_t step) {
    return prefix + "-op-" + std::to_string(step);
}

// The directories every step writes into, made once before the loop.
inline quenlatch_protocol::CommitRequest setup_request() {
    quenlatch_protocol::CommitRequest request;
    request.operation_id = "commit-loop-setup";
    request.actor = quenlatch_protocol::Actor{"default-agent", "", "", ""};
    request.operations = {quenlatch_protocol::op::CreateDir{"docs", 0755},
                          quenlatch_protocol::op::CreateDir{"archive", 0755}};
    return request;
}

inline quenlatch_protocol::CommitRequest step_request(const std::string& prefix, std::uint64_t step,
                                                      std::uint64_t base) {
    namespace op = quenlatch_protocol::op;
    quenlatch_protocol::CommitRequest request;
    request.base_revision = base;
    request.operation_id = operation_id(prefix, step);
    request.actor = quenlatch_protocol::Actor{"default-agent", "commit-loop", "", ""};
    request.operations.push_back(op::Write{written_path(prefix, step), written_bytes(prefix, step), 0644});
    if (step >= 1)
        request.operations.push_back(op::Move{written_path(prefix, step - 1), archived_path(prefix, step - 1)});
    if (step >= 2) request.operations.push_back(op::Delete{archived_path(prefix, step - 2), false});
    return request;
}

}  // namespace store_test::commit_loop
