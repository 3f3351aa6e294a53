#include "store/search/document_index.hpp"

#include "protocol/utf8.hpp"
#include "store/search/documents.hpp"
#include "store/search/embedder.hpp"
#include "store/search/embedding_extent.hpp"
#include "store/search/search_tables.hpp"
#include "store/search/vector_bytes.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Result;
using sqlite::Connection;

// A row that cannot be opened (bad manifest, failed check, missing blob,
// bad plaintext) is damaged; database failures are not.
bool is_damage(const quenlatch_protocol::ProtocolError& error) {
    return error.kind() == ErrorKind::Integrity || error.kind() == ErrorKind::NotFound;
}

// The cached vectors of the content under the active model, or new ones,
// which are then cached. A damaged cache row is a miss and is replaced.
Result<Embedded> document_vectors(Connection& connection, std::string_view workspace_id,
                                      const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view content_id,
                                      const ParsedDocument& document, std::unique_ptr<TextEmbedder>& embedder) {
    const std::string model(embedder->model_id());
    auto cached = load_encrypted_extent(connection, keys, content_id, model);
    if (!cached && !is_damage(cached.error())) return quenlatch_protocol::fail(std::move(cached).error());
    if (cached && *cached) return Embedded{model, std::move((*cached)->chunks)};
    const bool damaged = !cached;

    Embedded embedded = embed_all(embedder, chunk_text(document.title + "\n" + document.body));
    const ExistingExtent existing =
        damaged && embedded.model_id == model ? ExistingExtent::Replace : ExistingExtent::Keep;
    QL_CHECK(store_encrypted_extent(connection, workspace_id, keys, content_id, embedded.model_id, embedded.vectors,
                                    existing));
    return embedded;
}

bool may_be_indexed(std::string_view path, std::uint64_t length) {
    return length <= kMaxIndexedBytes && is_indexable_path(path);
}

}  // namespace

Result<void> delete_document_tx(Connection& connection, std::string_view path) {
    // Every indexed document has at least one vector row, found along the
    // key; the full-text row is looked for only when the path was indexed.
    {
        QL_TRY(auto statement, connection.prepare("DELETE FROM memory_vec WHERE path = ?1"));
        QL_CHECK(statement.bind(1, path));
        QL_CHECK(statement.run());
        if (connection.changes() == 0) return {};
    }
    // The side table's rowid is trusted only with the path it points at: a
    // program that did not keep the side table may have moved the rows since.
    bool deleted = false;
    {
        QL_TRY(auto statement, connection.prepare("DELETE FROM memory_fts WHERE rowid = "
                                                  "(SELECT fts_rowid FROM memory_doc_rows WHERE path = ?1) "
                                                  "AND path = ?1"));
        QL_CHECK(statement.bind(1, path));
        QL_CHECK(statement.run());
        deleted = connection.changes() > 0;
    }
    {
        QL_TRY(auto statement, connection.prepare("DELETE FROM memory_doc_rows WHERE path = ?1"));
        QL_CHECK(statement.bind(1, path));
        QL_CHECK(statement.run());
    }
    if (deleted) return {};
    // A row the side table does not know: the scan of the whole table.
    QL_TRY(auto statement, connection.prepare("DELETE FROM memory_fts WHERE path = ?1"));
    QL_CHECK(statement.bind(1, path));
    return statement.run();
}

Result<void> index_document_tx(Connection& connection, std::string_view workspace_id,
                               const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view path,
                               std::string_view content_id, sqlite::ByteView bytes,
                               std::unique_ptr<TextEmbedder>& embedder) {
    QL_CHECK(delete_document_tx(connection, path));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!may_be_indexed(path, bytes.size()) || !quenlatch_protocol::utf8::is_valid(text)) return {};
    const ParsedDocument document = parse_document(path, text);
    {
        QL_TRY(auto statement, connection.prepare("INSERT INTO memory_fts(path, project, memory_type, title, body) "
                                                  "VALUES(?1, ?2, ?3, ?4, ?5)"));
        QL_CHECK(statement.bind_all(path, document.project, document.memory_type, document.title, document.body));
        QL_CHECK(statement.run());
    }
    {
        QL_TRY(auto statement, connection.prepare("INSERT OR REPLACE INTO memory_doc_rows(path, fts_rowid) "
                                                  "VALUES(?1, last_insert_rowid())"));
        QL_CHECK(statement.bind(1, path));
        QL_CHECK(statement.run());
    }
    QL_TRY(const Embedded chunks, document_vectors(connection, workspace_id, keys, content_id, document, embedder));
    for (std::size_t index = 0; index < chunks.vectors.size(); ++index) {
        const auto& vector = chunks.vectors[index];
        // Borrowed anew for each row: a statement is reset when it is dropped.
        QL_TRY(auto statement, connection.prepare("INSERT INTO memory_vec(path, chunk_index, project, memory_type, "
                                                  "model_id, content_id, dims, vector) "
                                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        QL_CHECK(statement.bind_all(path, static_cast<std::uint64_t>(index), document.project, document.memory_type,
                                    chunks.model_id, content_id, static_cast<std::uint64_t>(vector.size())));
        QL_CHECK(statement.bind_blob(8, encode_vector(vector)));
        QL_CHECK(statement.run());
    }
    return {};
}

Result<void> index_changes_tx(Connection& connection, std::string_view workspace_id,
                              const quenlatch_crypto::keys::WorkspaceKeys& keys,
                              const std::vector<quenlatch_protocol::Change>& changes, const WrittenFiles& written) {
    // Chosen on first need; a runner that fails is not waited for again in this commit.
    std::unique_ptr<TextEmbedder> embedder;
    const auto index = [&](std::string_view path, std::string_view content_id, sqlite::ByteView bytes) {
        if (!embedder) embedder = active_embedder();
        return index_document_tx(connection, workspace_id, keys, path, content_id, bytes, embedder);
    };
    // What each touched path holds once every change is applied.
    std::map<std::string_view, const Entry*> outcome;
    for (const auto& change : changes) {
        if (change.before) outcome[change.before->path] = nullptr;
        if (change.after) outcome[change.after->path] = &*change.after;
    }
    for (const auto& [path, entry] : outcome) {
        // Only memory documents ever get rows.
        if (!is_indexable_path(path)) continue;
        const bool indexed_file = entry != nullptr && entry->kind == EntryKind::File && entry->content_id &&
                                  entry->file_version && may_be_indexed(path, entry->length);
        if (!indexed_file) {
            QL_CHECK(delete_document_tx(connection, path));
            continue;
        }
        if (const auto found = written.find(*entry->file_version); found != written.end()) {
            QL_CHECK(index(path, *entry->content_id, found->second));
            continue;
        }
        auto bytes = sqlite::stored_plaintext(connection, keys, *entry->file_version);
        if (bytes) {
            QL_CHECK(index(path, *entry->content_id, *bytes));
        } else {
            // Content that cannot be opened is no document to recall; it must
            // not hold back the commit that moves it.
            if (!is_damage(bytes.error())) return quenlatch_protocol::fail(std::move(bytes).error());
            QL_CHECK(delete_document_tx(connection, path));
        }
    }
    return {};
}

Result<std::uint64_t> reindex_workspace(sqlite::Workspace& workspace) {
    Connection& connection = workspace.connection();
    QL_CHECK(ensure_search_tables(connection));
    QL_TRY(const auto status, workspace.status());
    QL_TRY(const auto tree, sqlite::entries_at(connection, status.head_revision));
    QL_TRY(auto transaction, sqlite::Transaction::begin(connection));
    QL_CHECK(connection.execute("DELETE FROM memory_fts; DELETE FROM memory_doc_rows; DELETE FROM memory_vec;"));
    std::uint64_t indexed = 0;
    std::unique_ptr<TextEmbedder> embedder = active_embedder();
    for (const auto& [path, entry] : tree) {
        if (entry.kind != EntryKind::File || !is_indexable_path(path) || !entry.content_id || !entry.file_version)
            continue;
        auto bytes = sqlite::stored_plaintext(connection, workspace.keys(), *entry.file_version);
        if (!bytes) continue;
        QL_CHECK(index_document_tx(connection, workspace.id(), workspace.keys(), path, *entry.content_id, *bytes,
                                   embedder));
        ++indexed;
    }
    QL_CHECK(transaction.commit());
    return indexed;
}

}  // namespace quenlatch_store::search
