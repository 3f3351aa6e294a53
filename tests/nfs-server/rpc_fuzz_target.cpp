// libFuzzer entry for the NFS server's RPC and XDR decoding.
#include "rpc_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

OLTO_FUZZ_ENTRY(rpc_fuzz::check_record)
