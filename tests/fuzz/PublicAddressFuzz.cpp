// The IP-location page, read as the public-address worker reads it: a
// zero-filled buffer of kPublicAddressBodyCapacity bytes, the text up to its
// first zero byte, the part between "[" and "]" shown as text.
#include "FuzzCheck.h"
#include "core/MainWindowWorkers.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> body(kPublicAddressBodyCapacity, '\0');
    std::memcpy(body.data(), data, std::min(size, kPublicAddressBodyCapacity - 1));
    const std::string_view page(body.data(), ::strnlen(body.data(), body.size()));

    const std::string address = ExtractPublicAddress(page);
    FUZZ_CHECK(address.size() <= kPublicAddressMaxBytes);
    FUZZ_CHECK(address.find(']') == std::string::npos);
    if (!address.empty()) {
        // It is taken from behind the first "[" at or after the second byte.
        const std::size_t open = page.find('[', 1);
        FUZZ_CHECK(open != std::string_view::npos);
        FUZZ_CHECK(page.substr(open + 1, address.size()) == address);
    }
    const std::u16string shown =
        platform::CutText(platform::FromAnsi(address), kPublicAddressMaxCharacters);
    FUZZ_CHECK(shown.size() <= address.size());
    return 0;
}
