#include "net/CCryptString.h"

#include "platform/PassphraseCipher.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <string_view>
#include <vector>

namespace net {
namespace {

// Runs the cipher over a private copy of the input, so that output and input
// may share a buffer, and hands back at most `outputCapacity` bytes.
int Transform(char* output, std::size_t outputCapacity, const char* input, std::size_t length,
              std::size_t workCapacity, const char* passPhrase, std::size_t passPhraseLength) {
    if (output == nullptr || (input == nullptr && length > 0) || passPhrase == nullptr ||
        length > workCapacity)
        return 0;
    std::vector<char> work(workCapacity, '\0');
    if (length > 0)
        std::memcpy(work.data(), input, length);
    if (!platform::PassphraseRc4(std::string_view(passPhrase, passPhraseLength), work.data(),
                                 length, work.data()))
        return 0;
    std::memcpy(output, work.data(), std::min(length, outputCapacity));
    // The clear text must not linger in freed memory.
    ::explicit_bzero(work.data(), work.size());
    return 1;
}

} // namespace

CCryptString::CCryptString() : usable_(platform::PassphraseCipherWorks() ? 1 : 0) {}

int CCryptString::Encrypt(char* output, std::size_t outputCapacity, const char* input,
                          std::size_t inputLength, const char* passPhrase,
                          std::size_t passPhraseLength) {
    if (usable_ == 0)
        return 0;
    return Transform(output, outputCapacity, input, inputLength, inputLength, passPhrase,
                     passPhraseLength);
}

int CCryptString::Decrypt(char* output, std::size_t outputCapacity, const char* cipher,
                          std::size_t cipherLength, const char* passPhrase,
                          std::size_t passPhraseLength) {
    if (usable_ == 0)
        return 0;
    return Transform(output, outputCapacity, cipher, cipherLength, kDecryptCapacity, passPhrase,
                     passPhraseLength);
}

} // namespace net
