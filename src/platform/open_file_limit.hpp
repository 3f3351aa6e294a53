#pragma once

// Programs start with their session's soft limit of open files, often
// 1,024. A file server holding a descriptor per file it serves or watches
// takes all the hard limit allows, as file servers do; where even that is
// reached, the call that needs one more fails with EMFILE.

namespace quenlatch_platform {

// Raises the soft limit of open files to the hard one; left as it was when
// the system refuses.
void raise_open_file_limit();

}  // namespace quenlatch_platform
