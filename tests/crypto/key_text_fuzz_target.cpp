// libFuzzer entry for the key texts a user types or is handed.
#include "key_text_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(key_text_fuzz::check_key_text)
