// libFuzzer entry for object-store listings and the times they carry.
#include "listing_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(listing_fuzz::check_listing)
