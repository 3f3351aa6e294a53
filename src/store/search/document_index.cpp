#include "store/search/document_index.hpp"

#include <algorithm>
#include <optional>

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/parallel.hpp"
#include "protocol/utf8.hpp"
#include "store/local_blob/blob_store.hpp"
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

using quenlatch_crypto::envelope::Manifest;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
using sqlite::Connection;

// A row that cannot be opened (bad manifest, failed check, missing blob,
// bad plaintext) is damaged; database failures are not.
bool is_damage(const ProtocolError& error) {
    return error.kind() == ErrorKind::Integrity || error.kind() == ErrorKind::NotFound;
}

bool may_be_indexed(std::string_view path, std::uint64_t length) {
    return length <= kMaxIndexedBytes && is_indexable_path(path);
}

// The documents of one round are read from the database and written back on
// the connection's thread, in order; opening, parsing, embedding and sealing
// them runs on the workers between. A round holds at most this many
// documents per worker, and stops taking more past this many bytes.
constexpr std::size_t kDocumentsPerWorker = 8;
constexpr std::uint64_t kRoundBytes = std::uint64_t{64} << 20;

// One path whose rows a commit brings in step: a file to index, or else a
// path whose rows only go.
struct IndexStep {
    std::string_view path;
    bool indexed_file = false;
    std::string_view content_id;
    std::string_view file_version;
    std::uint64_t length = 0;
    const sqlite::ByteView* given = nullptr;  // the bytes, when the caller has them
};

// What the connection gives a document's worker.
struct DocumentInput {
    sqlite::ByteView given;
    // A stored version to open, else `given`, with its blobs as stored.
    std::optional<Manifest> manifest;
    std::map<std::string, quenlatch_protocol::Bytes, std::less<>> cells;
    bool damaged = false;  // the stored version cannot be read
    std::optional<Embedded> cached;  // the cache's vectors of the content
    bool cache_damaged = false;
};

// What the worker makes of it: the rows to write, or none when only the
// old ones go.
struct PreparedDocument {
    std::optional<ProtocolError> error;
    bool indexed = false;
    ParsedDocument document;
    Embedded embedded;
    std::optional<SealedExtent> extent;
    ExistingExtent existing = ExistingExtent::Keep;
};

Result<DocumentInput> gather(Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                             local_blob::LocalBlobStore& blobs, const IndexStep& step, std::string_view model) {
    DocumentInput input;
    if (step.given != nullptr) {
        input.given = *step.given;
    } else {
        auto manifest = sqlite::stored_manifest(connection, step.file_version);
        if (!manifest && !is_damage(manifest.error())) return quenlatch_protocol::fail(std::move(manifest).error());
        input.damaged = !manifest;
        if (manifest) {
            for (const auto& extent : manifest->extents) {
                if (extent.inline_sealed || !extent.blob_id || input.cells.contains(*extent.blob_id)) continue;
                auto cell = blobs.stored(*extent.blob_id);
                if (!cell && !is_damage(cell.error())) return quenlatch_protocol::fail(std::move(cell).error());
                if (!cell) {
                    input.damaged = true;
                    break;
                }
                input.cells.emplace(*extent.blob_id, std::move(*cell));
            }
            input.manifest = std::move(*manifest);
        }
    }
    if (input.damaged) return input;
    auto cached = load_encrypted_extent(connection, keys, step.content_id, model);
    if (!cached && !is_damage(cached.error())) return quenlatch_protocol::fail(std::move(cached).error());
    input.cache_damaged = !cached;
    if (cached && *cached) input.cached = Embedded{std::string(model), std::move((*cached)->chunks)};
    return input;
}

// Off the connection: opens, parses and embeds the document and seals the
// vectors the cache lacks. `model` is the one the cache was asked about.
PreparedDocument prepare(std::string_view workspace_id, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                         const local_blob::LocalBlobStore& blobs, const IndexStep& step, DocumentInput input,
                         std::string_view model, std::unique_ptr<TextEmbedder>& embedder) {
    PreparedDocument prepared;
    if (input.damaged) return prepared;
    quenlatch_protocol::Bytes opened;
    sqlite::ByteView bytes = input.given;
    if (input.manifest) {
        const auto fetch = [&](std::string_view id) -> Result<quenlatch_protocol::Bytes> {
            const auto found = input.cells.find(id);
            if (found == input.cells.end()) return quenlatch_protocol::fail(ProtocolError::not_found("encrypted blob"));
            return blobs.open(found->second);
        };
        auto plain = quenlatch_crypto::envelope::open(*input.manifest, keys, fetch);
        // Content that cannot be opened is no document to recall; it must
        // not hold back the commit that moves it.
        if (!plain) {
            if (!is_damage(plain.error())) prepared.error = std::move(plain).error();
            return prepared;
        }
        opened = std::move(*plain);
        bytes = opened;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!may_be_indexed(step.path, bytes.size()) || !quenlatch_protocol::utf8::is_valid(text)) return prepared;
    prepared.indexed = true;
    prepared.document = parse_document(step.path, text);
    if (input.cached) {
        prepared.embedded = std::move(*input.cached);
        return prepared;
    }
    if (!embedder) embedder = active_embedder();
    prepared.embedded = embed_all(embedder, chunk_text(prepared.document.title + "\n" + prepared.document.body));
    prepared.existing =
        input.cache_damaged && prepared.embedded.model_id == model ? ExistingExtent::Replace : ExistingExtent::Keep;
    auto extent = seal_extent(workspace_id, keys, blobs, step.content_id, prepared.embedded.model_id,
                              prepared.embedded.vectors);
    if (!extent) {
        prepared.error = std::move(extent).error();
        return prepared;
    }
    prepared.extent = std::move(*extent);
    return prepared;
}

// On the connection: the path's old rows go and the prepared ones come.
Result<void> apply(Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view path,
                   std::string_view content_id, const PreparedDocument& prepared) {
    if (prepared.error) return quenlatch_protocol::fail(*prepared.error);
    QL_CHECK(delete_document_tx(connection, path));
    if (!prepared.indexed) return {};
    const ParsedDocument& document = prepared.document;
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
    if (prepared.extent) QL_CHECK(register_extent(connection, keys, *prepared.extent, prepared.existing));
    const Embedded& chunks = prepared.embedded;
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

// One round of documents: gathered on the connection, prepared on the
// workers, applied on the connection again.
struct DocumentRound {
    std::size_t begin = 0, end = 0;
    std::vector<std::size_t> documents;
    std::vector<DocumentInput> inputs;
    std::vector<PreparedDocument> prepared;
    std::optional<quenlatch_crypto::envelope::ParallelRun> work;  // last: it ends first
};

// The steps in order, a round at a time, each round prepared while the one
// before is applied; each worker keeps its own embedder (a runner that
// fails is not waited for again by that worker).
Result<void> run_steps(Connection& connection, std::string_view workspace_id,
                       const quenlatch_crypto::keys::WorkspaceKeys& keys, const std::vector<IndexStep>& steps,
                       unsigned threads) {
    threads = std::max(threads, 1u);
    local_blob::LocalBlobStore blobs(connection, keys);
    std::vector<std::unique_ptr<TextEmbedder>> embedders(threads);
    std::string model;
    const auto begin_round = [&](std::size_t begin) -> Result<std::unique_ptr<DocumentRound>> {
        auto round = std::make_unique<DocumentRound>();
        round->begin = begin;
        std::uint64_t bytes = 0;
        std::size_t end = begin;
        for (; end < steps.size() && round->documents.size() < threads * kDocumentsPerWorker && bytes < kRoundBytes;
             ++end) {
            if (!steps[end].indexed_file) continue;
            round->documents.push_back(end);
            bytes += steps[end].length;
        }
        round->end = end;
        if (!round->documents.empty() && model.empty()) model = active_model_id();
        round->inputs.reserve(round->documents.size());
        for (const std::size_t at : round->documents) {
            QL_TRY(auto input, gather(connection, keys, blobs, steps[at], model));
            round->inputs.push_back(std::move(input));
        }
        round->prepared.resize(round->documents.size());
        round->work.emplace(round->documents.size(), threads, [&, at = round.get()](std::size_t task, unsigned worker) {
            at->prepared[task] = prepare(workspace_id, keys, blobs, steps[at->documents[task]],
                                         std::move(at->inputs[task]), model, embedders[worker]);
        });
        return round;
    };
    const auto apply_round = [&](const DocumentRound& round) -> Result<void> {
        for (std::size_t at = round.begin, next = 0; at < round.end; ++at) {
            if (!steps[at].indexed_file) {
                QL_CHECK(delete_document_tx(connection, steps[at].path));
                continue;
            }
            QL_CHECK(apply(connection, keys, steps[at].path, steps[at].content_id, round.prepared[next++]));
        }
        return {};
    };
    std::unique_ptr<DocumentRound> done;
    for (std::size_t begin = 0; begin < steps.size();) {
        QL_TRY(auto round, begin_round(begin));
        begin = round->end;
        if (done) QL_CHECK(apply_round(*done));
        // One round on the workers at a time: they share the embedders.
        round->work->wait();
        done = std::move(round);
    }
    return done ? apply_round(*done) : Result<void>{};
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
    const IndexStep step{path, true, content_id, {}, bytes.size(), &bytes};
    const std::string model(embedder->model_id());
    local_blob::LocalBlobStore blobs(connection, keys);
    QL_TRY(auto input, gather(connection, keys, blobs, step, model));
    return apply(connection, keys, path, content_id,
                 prepare(workspace_id, keys, blobs, step, std::move(input), model, embedder));
}

Result<void> index_changes_tx(Connection& connection, std::string_view workspace_id,
                              const quenlatch_crypto::keys::WorkspaceKeys& keys,
                              const std::vector<quenlatch_protocol::Change>& changes, const WrittenFiles& written,
                              unsigned threads) {
    // What each touched path holds once every change is applied.
    std::map<std::string_view, const Entry*> outcome;
    for (const auto& change : changes) {
        if (change.before) outcome[change.before->path] = nullptr;
        if (change.after) outcome[change.after->path] = &*change.after;
    }
    std::vector<IndexStep> steps;
    for (const auto& [path, entry] : outcome) {
        // Only memory documents ever get rows.
        if (!is_indexable_path(path)) continue;
        const bool indexed_file = entry != nullptr && entry->kind == EntryKind::File && entry->content_id &&
                                  entry->file_version && may_be_indexed(path, entry->length);
        if (!indexed_file) {
            steps.push_back({path, false, {}, {}, 0, nullptr});
            continue;
        }
        const auto found = written.find(*entry->file_version);
        steps.push_back({path, true, *entry->content_id, *entry->file_version, entry->length,
                         found == written.end() ? nullptr : &found->second});
    }
    return run_steps(connection, workspace_id, keys, steps, threads);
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
