// libFuzzer entry for reading backup containers and their bundle text.
#include "backup_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(backup_fuzz::check_backup_file)
