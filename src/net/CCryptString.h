#pragma once

#include <cstddef>
#include <cstdint>

// Encrypts and decrypts the remembered password with a key derived from a
// pass phrase (MD5 of the phrase keying RC4). RC4 is a stream cipher: the
// output is exactly as long as the input.
namespace net {

class CCryptString {
  public:
    // Longest cipher text `Decrypt` takes.
    static constexpr std::size_t kDecryptCapacity = 8000;

    // Checks that the cipher computes correctly; `usable()` tells the outcome.
    CCryptString();
    virtual ~CCryptString() = default;

    // 1 when the cipher passed its check; every operation of an unusable object fails.
    std::int32_t usable() const { return usable_; }

    // Encrypts `inputLength` bytes of `input` and writes the first
    // min(inputLength, outputCapacity) bytes of the cipher text into `output`.
    // Returns 1 on success, 0 when unusable, a buffer is missing or the pass
    // phrase is empty.
    int Encrypt(char* output, std::size_t outputCapacity, const char* input,
                std::size_t inputLength, const char* passPhrase, std::size_t passPhraseLength);
    // The reverse; the cipher text is at most `kDecryptCapacity` bytes. `output`
    // may be the buffer that holds the cipher text.
    int Decrypt(char* output, std::size_t outputCapacity, const char* cipher,
                std::size_t cipherLength, const char* passPhrase, std::size_t passPhraseLength);

  private:
    std::int32_t usable_ = 0;
};

} // namespace net
