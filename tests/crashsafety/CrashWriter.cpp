// Saves one of the program's files over and over, alternating between its two
// versions, until it is killed (or, should nobody kill it, for a few seconds).
//
//   crash_writer cache|recent|settings|credentials FOLDER
//
// It writes one complete version first and then prints "ready", so the killer
// knows that every later moment falls among the writes; after each further
// save it prints ".".
#include "crashsafety/CrashWrites.h"

#include <chrono>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_writer cache|recent|settings|credentials FOLDER\n");
        return 2;
    }
    int kind = -1;
    for (int i = 0; i < 4; ++i)
        if (crashsafety::kKindNames[i] == argv[1])
            kind = i;
    if (kind < 0)
        return 2;
    crashsafety::EnterFolder(argv[2]);
    const auto which = static_cast<crashsafety::Kind>(kind);

    crashsafety::WriteVersion(which, 1);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (long i = 0; i < 100000 && std::chrono::steady_clock::now() < end; ++i) {
        crashsafety::WriteVersion(which, static_cast<int>(i % 2));
        std::fputc('.', stdout);
        std::fflush(stdout);
    }
    return 0;
}
