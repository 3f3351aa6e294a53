// libFuzzer entry for the MCP session's JSON-RPC reading.
#include "session_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(mcp_fuzz::check_session)
