// GCC's UBSan in a build with AddressSanitizer writes its reports to standard
// error whatever log_path says, and the standard error of many child
// processes goes nowhere. So every report is also appended to a file of its
// process in the directory OLTO_UBSAN_REPORTS names, where scripts/sanitize.sh
// finds it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" void __ubsan_get_current_report_data(const char** kind, const char** message, const char** filename,
                                                unsigned* line, unsigned* column, char** address);

extern "C" void __ubsan_on_report() {
    const char* directory = std::getenv("OLTO_UBSAN_REPORTS");
    if (directory == nullptr) return;
    const char* kind = "";
    const char* message = "";
    const char* filename = "";
    unsigned line = 0;
    unsigned column = 0;
    char* address = nullptr;
    __ubsan_get_current_report_data(&kind, &message, &filename, &line, &column, &address);
    char path[4096];
    std::snprintf(path, sizeof path, "%s/ubsan.%d", directory, static_cast<int>(::getpid()));
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    dprintf(fd, "%s: %s at %s:%u:%u\n", kind, message, filename, line, column);
    ::close(fd);
}
