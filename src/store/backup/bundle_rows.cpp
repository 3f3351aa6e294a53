#include "store/backup/bundle_rows.hpp"

#include <array>

#include "store/backup/json_stream.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace json = quenlatch_protocol::json;

namespace {

// Rows are parsed in batches of about this many bytes.
constexpr std::size_t kBatch = std::size_t{1} << 20;

constexpr auto kMemberNames = json::apply(
    [](const auto&... fields) { return std::array<std::string_view, sizeof...(fields)>{fields.name...}; },
    json::Schema<BackupBundle>::fields);

ProtocolError invalid_payload(const ProtocolError& error) {
    return ProtocolError::integrity("invalid backup payload: " + error.message());
}

Result<void> check_members(std::uint32_t schema_version, const ExportManifest& found, const ExportManifest& manifest) {
    if (schema_version > 1 || found.format_version != 1)
        return fail(ProtocolError::integrity("backup format is newer than this binary"));
    if (found != manifest) return fail(ProtocolError::integrity("backup authentication or completion marker mismatch"));
    return {};
}

}  // namespace

Result<void> read_bundle(int fd, const ExportManifest& manifest, const RowsBatch& rows) {
    TextWindow window(fd);
    TopLevelReader reader(window, "invalid backup payload: ");
    QL_CHECK(reader.open());
    TextRebuilder rebuilt(reader.positional());
    std::string name;
    std::uint32_t schema_version = 1;
    for (std::size_t index = 0;; ++index) {
        QL_TRY(const bool more, reader.next(name));
        if (!more) break;
        if (reader.positional()) name = index < kMemberNames.size() ? kMemberNames[index] : "";
        if (const CarriedTable* table = carried_table_named(name)) {
            QL_CHECK(reader.take_elements(kBatch, [&](std::string_view text) -> Result<void> {
                auto batch = json::Document::parse(text);
                if (!batch) return fail(invalid_payload(batch.error()));
                return rows(*table, batch->root());
            }));
            rebuilt.add(name, "[]");
            continue;
        }
        QL_TRY(const std::string_view value, reader.take_value());
        // Refused as soon as they are read, before rows of another format are met.
        if (name == "schema_version") {
            if (auto read = json::from_text<std::uint32_t>(value)) schema_version = *read;
        } else if (name == "manifest") {
            if (auto read = json::from_text<ExportManifest>(value)) QL_CHECK(check_members(schema_version, *read, manifest));
        }
        rebuilt.add(name, value);
    }
    auto bundle = json::from_text<BackupBundle>(std::move(rebuilt).finish());
    if (!bundle) return fail(invalid_payload(bundle.error()));
    return check_members(bundle->schema_version, bundle->manifest, manifest);
}

}  // namespace quenlatch_store::backup
