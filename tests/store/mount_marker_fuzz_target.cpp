// libFuzzer entry for reading a synchronized folder's marker.
#include "mount_marker_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(mount_marker_fuzz::check_mount_marker)
