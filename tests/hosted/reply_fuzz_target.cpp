// libFuzzer entry for reading the hosted service's replies.
#include "reply_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(reply_fuzz::check_reply)
