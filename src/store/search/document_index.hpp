#pragma once

// The memory index's upkeep: full-text and vector rows of each memory
// document, kept inside the commit's transaction, the rebuild from the head
// tree and the counts the doctor shows.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/revision.hpp"
#include "store/search/embedder.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {
class Workspace;
}

namespace quenlatch_store::search {

// Larger documents are not indexed.
inline constexpr std::uint64_t kMaxIndexedBytes = 524'288;

// Replaces whatever the index holds for `path` with the document's rows;
// leaves none for a file that is too large, not a memory document or not
// UTF-8. Runs inside the caller's transaction, with the embedder the caller
// chose once for all its documents.
quenlatch_protocol::Result<void> index_document_tx(sqlite::Connection& connection, std::string_view workspace_id,
                                                   const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                   std::string_view path, std::string_view content_id,
                                                   sqlite::ByteView bytes, std::unique_ptr<TextEmbedder>& embedder);

// Removes the index rows of exactly `path`.
quenlatch_protocol::Result<void> delete_document_tx(sqlite::Connection& connection, std::string_view path);

// The plaintexts a commit has at hand, by file-version id.
using WrittenFiles = std::map<std::string, sqlite::ByteView, std::less<>>;

// Brings the index in step with a committed revision's changes: every path
// they leave without a file loses its rows (deletions, sources of moves,
// everything below a removed or moved directory); every file they leave
// (writes, uploads, move destinations) is indexed, its bytes taken from
// `written` or else opened from its stored file version. The documents are
// opened, parsed and embedded on `threads` threads; the rows are written in
// path order on the caller's.
quenlatch_protocol::Result<void> index_changes_tx(sqlite::Connection& connection, std::string_view workspace_id,
                                                  const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                  const std::vector<quenlatch_protocol::Change>& changes,
                                                  const WrittenFiles& written, unsigned threads = 1);

// Rebuilds both tables from the head tree in one transaction of its own;
// answers the number of documents visited. The extents cache is kept.
quenlatch_protocol::Result<std::uint64_t> reindex_workspace(sqlite::Workspace& workspace);

}  // namespace quenlatch_store::search
