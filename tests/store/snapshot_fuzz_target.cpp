// libFuzzer entry for reading a cloud snapshot's manifest.json.
#include "snapshot_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(snapshot_fuzz::check_snapshot_manifest)
