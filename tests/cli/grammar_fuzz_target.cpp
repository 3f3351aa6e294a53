// libFuzzer entry for the command-line grammar.
#include "grammar_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(grammar_fuzz::check_command_line)
