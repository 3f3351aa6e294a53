// libFuzzer entry for the agents' configuration editors.
#include "agent_config_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(agent_config_fuzz::check_config_edits)
