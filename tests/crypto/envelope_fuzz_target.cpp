// libFuzzer entry for the content envelope.
#include "envelope_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(envelope_fuzz::check_envelope)
