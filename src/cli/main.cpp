#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-V") {
            std::puts("olto-drive " OLTO_DRIVE_VERSION);
            return 0;
        }
    }
    std::fputs("olto-drive " OLTO_DRIVE_VERSION "\nusage: olto-drive [--version]\n", stderr);
    return 2;
}
