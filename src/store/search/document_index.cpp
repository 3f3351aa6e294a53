#include "store/search/document_index.hpp"

namespace quenlatch_store::search {

quenlatch_protocol::Result<void> index_document_tx(sqlite::Connection&, std::string_view,
                                                   const quenlatch_crypto::keys::WorkspaceKeys&, std::string_view,
                                                   std::string_view, sqlite::ByteView) {
    return {};
}

quenlatch_protocol::Result<void> delete_document_tx(sqlite::Connection&, std::string_view) { return {}; }

}  // namespace quenlatch_store::search
