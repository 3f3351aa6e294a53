// libFuzzer entry for reading daemon socket frames from a byte stream.
#include "frame_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(frame_fuzz::check_frames)
