// libFuzzer entry for the workspace path check.
#include "path_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(path_fuzz::check_canonical_path)
