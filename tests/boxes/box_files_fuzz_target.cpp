// libFuzzer entry for reading the boxes' files.
#include "box_files_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(box_files_fuzz::check_box_file)
