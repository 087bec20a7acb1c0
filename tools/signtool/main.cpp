// Signs update programs for the client: the client runs a downloaded update
// only when it ends in a signature trailer of the publisher its settings name,
// over a version newer than its own (see src/platform/ProgramSignature.h for
// the trailer).
//
//   signtool keygen KEYFILE                      new private key into KEYFILE
//                                                (mode 0600, never overwritten);
//                                                prints the public key
//   signtool pubkey KEYFILE                      prints the public key of KEYFILE
//   signtool sign KEYFILE PUBLISHER VERSION IN OUT
//                                                writes IN plus its trailer for
//                                                VERSION ("1.0.1") to OUT
//   signtool verify PUBLICKEY PUBLISHER FILE     exit status 0 when FILE is signed
//                                                by PUBLISHER with that key;
//                                                prints the signed version
//
// Keys are 64 hexadecimal digits. The public key and the publisher go into the
// client's "setting.ini", section "Information", keys "publisherkey" and "publisher".
#include "platform/FileStore.h"
#include "platform/ProgramSignature.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxProgramBytes = std::size_t{256} << 20;

int Usage() {
    std::fprintf(stderr, "usage: signtool keygen KEYFILE\n"
                         "       signtool pubkey KEYFILE\n"
                         "       signtool sign KEYFILE PUBLISHER VERSION IN OUT\n"
                         "       signtool verify PUBLICKEY PUBLISHER FILE\n");
    return 2;
}

std::optional<platform::SigningKey> LoadKey(const std::string& path) {
    std::optional<std::string> text = platform::ReadWholeFile(path, 1024);
    std::optional<platform::SigningKey> key =
        text ? platform::SigningKeyFromHex(*text) : std::nullopt;
    if (!key)
        std::fprintf(stderr, "signtool: %s holds no private key\n", path.c_str());
    return key;
}

void PrintPublicKey(const platform::SigningKey& key) {
    platform::VerifyKey pub = platform::VerifyKeyOf(key);
    std::printf("%s\n", platform::KeyToHex(pub.data(), pub.size()).c_str());
}

int KeyGen(const std::string& path) {
    if (platform::FileExists(path)) {
        std::fprintf(stderr, "signtool: %s exists; not overwritten\n", path.c_str());
        return 1;
    }
    std::optional<platform::SigningKey> key = platform::GenerateSigningKey();
    if (!key || !platform::WriteFileAtomically(
                    path, platform::KeyToHex(key->data(), key->size()) + "\n", 0600)) {
        std::fprintf(stderr, "signtool: cannot write %s\n", path.c_str());
        return 1;
    }
    PrintPublicKey(*key);
    return 0;
}

int PubKey(const std::string& path) {
    std::optional<platform::SigningKey> key = LoadKey(path);
    if (!key)
        return 1;
    PrintPublicKey(*key);
    return 0;
}

int Sign(const std::string& keyPath, const std::string& publisher, const std::string& version,
         const std::string& in, const std::string& out) {
    if (!platform::IsVersionText(version) || version.size() > platform::kVersionMaxBytes) {
        std::fprintf(stderr, "signtool: not a version (numbers and dots, up to %zu bytes): %s\n",
                     platform::kVersionMaxBytes, version.c_str());
        return 2;
    }
    std::optional<platform::SigningKey> key = LoadKey(keyPath);
    if (!key)
        return 1;
    std::optional<std::string> program = platform::ReadWholeFile(in, kMaxProgramBytes);
    if (!program) {
        std::fprintf(stderr, "signtool: cannot read %s\n", in.c_str());
        return 1;
    }
    std::optional<std::string> signedProgram = platform::SignProgram(*program, publisher, version, *key);
    if (!signedProgram) {
        std::fprintf(stderr, "signtool: the publisher must be 1 to %zu bytes\n",
                     platform::kPublisherMaxBytes);
        return 1;
    }
    if (!platform::WriteFileAtomically(out, *signedProgram, 0644)) {
        std::fprintf(stderr, "signtool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int Verify(const std::string& keyHex, const std::string& publisher, const std::string& file) {
    std::optional<platform::VerifyKey> key = platform::VerifyKeyFromHex(keyHex);
    if (!key) {
        std::fprintf(stderr, "signtool: not a public key: %s\n", keyHex.c_str());
        return 2;
    }
    std::optional<std::string> version =
        platform::SignedFileVersion(file, publisher, *key, kMaxProgramBytes);
    if (!version) {
        std::printf("signature NOT valid\n");
        return 1;
    }
    std::printf("signature valid, version %s\n", version->c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen")
        return KeyGen(args[1]);
    if (args.size() == 2 && args[0] == "pubkey")
        return PubKey(args[1]);
    if (args.size() == 6 && args[0] == "sign")
        return Sign(args[1], args[2], args[3], args[4], args[5]);
    if (args.size() == 4 && args[0] == "verify")
        return Verify(args[1], args[2], args[3]);
    return Usage();
}
