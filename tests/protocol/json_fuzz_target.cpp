// libFuzzer entry for the JSON toolkit's reader.
#include "json_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(json_fuzz::check_json_reader)
