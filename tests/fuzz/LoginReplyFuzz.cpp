// The account check's reply, read as the login reads it: at most
// kReplyCapacity - 1 bytes of body.
#include "FuzzCheck.h"
#include "app/AccountInfo.h"
#include "net/CAccountLogin.h"
#include "net/IdentityReply.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

using namespace net;

namespace {

bool Untouched(const app::AccountInfo& account) {
    const app::AccountInfo fresh;
    return account.expired == fresh.expired && account.balanceText == fresh.balanceText &&
           account.serviceText == fresh.serviceText && account.serviceCode == fresh.serviceCode &&
           account.serviceCode2 == fresh.serviceCode2 &&
           account.updatePending == fresh.updatePending &&
           account.onlineElsewhere == fresh.onlineElsewhere && account.message == fresh.message &&
           account.validityText == fresh.validityText;
}

bool IsFlag(std::int32_t value) {
    return value == 0 || value == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data),
                                std::min(size, CAccountLogin::kReplyCapacity - 1));
    app::AccountInfo account;
    const IdentityResult result = ReadIdentityReply(body, account);
    if (result != IdentityResult::Success) {
        FUZZ_CHECK(Untouched(account));
        return 0;
    }
    using Layout = IdentityReplyLayout;
    FUZZ_CHECK(body.size() > Layout::kExpiryAt && body[Layout::kResultAt] == '0');
    FUZZ_CHECK(IsFlag(account.expired) && IsFlag(account.updatePending) &&
               IsFlag(account.onlineElsewhere));
    FUZZ_CHECK(account.updatePending == (body[Layout::kUpdateAt] != '0' ? 1 : 0));
    FUZZ_CHECK(account.expired == (body[Layout::kExpiryAt] != '0' ? 1 : 0));
    // Positions 7 to 199 at most, one character a byte or double-byte pair.
    FUZZ_CHECK(account.validityText.size() <= Layout::kValidityEnd - Layout::kValidityAt);
    FUZZ_CHECK(account.balanceText.size() >= 1 && account.balanceText.back() == u'元');
    FUZZ_CHECK(account.message == app::AccountInfo().message);
    if (account.serviceCode == -1) {
        FUZZ_CHECK(account.serviceCode2 == -1 && account.serviceText == u"未开通任何服务");
    } else {
        // Only a leading '-' means no service; a code is otherwise its
        // digits, three at most. The second code may carry a sign.
        FUZZ_CHECK(account.serviceCode >= 0 && account.serviceCode <= 999);
        FUZZ_CHECK(account.serviceCode2 >= -99 && account.serviceCode2 <= 999);
        FUZZ_CHECK(account.serviceText.find(u'#') == std::u16string::npos);
        FUZZ_CHECK(account.serviceText.size() <= Layout::kDecodedCapacity);
    }
    return 0;
}
