// libFuzzer entry for reading RPC records from a TCP byte stream.
#include "record_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(record_fuzz::check_records)
