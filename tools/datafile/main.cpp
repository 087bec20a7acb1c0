// Scrambles and unscrambles the program's ".dat" files.
//
//   datafile scramble PLAIN OUT     plain bytes -> stored form
//   datafile unscramble DAT OUT     stored form -> plain bytes ("-" writes to stdout)
//
// Plain files are in the ANSI code page (CP936); "--utf8" before the command
// converts between UTF-8 on the plain side and CP936 in the stored file.
#include "core/DataFile.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    int first = 1;
    bool utf8 = argc > 1 && std::string(argv[1]) == "--utf8";
    if (utf8)
        ++first;
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: datafile [--utf8] scramble|unscramble IN OUT\n");
        return 2;
    }
    std::string command = argv[first], in = argv[first + 1], out = argv[first + 2];
    auto bytes = platform::ReadWholeFile(in);
    if (!bytes) {
        std::fprintf(stderr, "datafile: cannot read %s\n", in.c_str());
        return 1;
    }
    std::string result;
    if (command == "scramble") {
        result = core::Scramble(utf8 ? platform::ToAnsi(platform::FromUtf8(*bytes)) : *bytes);
    } else if (command == "unscramble") {
        std::string plain = core::Unscramble(*bytes);
        result = utf8 ? platform::ToUtf8(platform::FromAnsi(plain)) : plain;
    } else {
        std::fprintf(stderr, "datafile: unknown command %s\n", command.c_str());
        return 2;
    }
    if (out == "-") {
        std::fwrite(result.data(), 1, result.size(), stdout);
        return 0;
    }
    if (!platform::WriteFileAtomically(out, result)) {
        std::fprintf(stderr, "datafile: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
