#pragma once

// The decrypted bundle read from its file a batch of rows at a time, never
// whole: each carried table's rows are handed on as they come, the other
// members are checked against the container's manifest.

#include <functional>

#include "protocol/json/document.hpp"
#include "store/backup/tables.hpp"

namespace quenlatch_store::backup {

// A batch of rows of `table`, in reading order.
using RowsBatch = std::function<Result<void>(const CarriedTable& table, const ParsedRows& rows)>;

// Every failure is an Integrity error naming what is wrong.
Result<void> read_bundle(int fd, const ExportManifest& manifest, const RowsBatch& rows);

}  // namespace quenlatch_store::backup
