// libFuzzer entry for the daemon protocol's request and reply readers.
#include "daemon_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(daemon_fuzz::check_daemon_readers)
