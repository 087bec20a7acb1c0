/*
 * Builds the main window's hand-over after a login: the typed user name and password are moved in,
 * and the account fields the main window needs are copied from the record, which stays unchanged.
 */
#include "app/AccountInfo.h"

namespace app {

MainWindowHandOver MakeHandOver(std::u16string userName, std::u16string password,
                                const AccountInfo& account) {
    MainWindowHandOver handOver;
    handOver.userName = std::move(userName);
    handOver.expired = account.expired;
    handOver.password = std::move(password);
    handOver.validityText = account.validityText;
    handOver.balanceText = account.balanceText;
    handOver.serviceText = account.serviceText;
    handOver.serviceCode = account.serviceCode;
    handOver.onlineElsewhere = account.onlineElsewhere;
    handOver.serviceCode2 = account.serviceCode2;
    return handOver;
}

} // namespace app
