#pragma once

#include <cstdint>
#include <string>

namespace app {

// The account record one login fills from the service's reply.
struct AccountInfo {
    std::int32_t expired = 0;
    std::u16string balanceText;
    std::u16string serviceText;
    std::int32_t serviceCode = 0; // -1: no service active
    std::int32_t serviceCode2 = 0;
    std::int32_t updatePending = 0;
    std::int32_t onlineElsewhere = 0;
    std::u16string message = u"欢迎使用D7overe";
    std::u16string validityText;
};

// What the login window hands to the main window after a successful login:
// the credentials exactly as typed and the record without `updatePending` and
// `message`.
struct MainWindowHandOver {
    std::u16string userName;
    std::int32_t expired = 0;
    std::u16string password;
    std::u16string validityText;
    std::u16string balanceText;
    std::u16string serviceText;
    std::int32_t serviceCode = 0;
    std::int32_t onlineElsewhere = 0;
    std::int32_t serviceCode2 = 0;
};

MainWindowHandOver MakeHandOver(std::u16string userName, std::u16string password,
                                const AccountInfo& account);

} // namespace app
