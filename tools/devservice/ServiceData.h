#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the reference service knows: accounts, the node list and its version
// tag, the IP-location page and the user pages, read from a data folder.
namespace devservice {

struct Account {
    std::u16string password;
    std::u16string validity; // "2027-12-31"
    std::u16string balance;  // "12.5"; may be empty
    bool expired = false;
    bool onlineElsewhere = false;
    std::u16string serviceCode = u"19";
    std::u16string serviceCode2 = u"1";
    std::u16string serviceText;
    bool updatePending = false;
    bool mustLogInAgain = false; // the reply asks the user to log in again
};

class ServiceData {
  public:
    explicit ServiceData(std::string folder) : folder_(std::move(folder)) {}

    // Reads "accounts.ini": one section per user name. Files are read anew for
    // every request, so a test can change them while the service runs.
    std::optional<Account> FindAccount(const std::u16string& userName) const;
    // "nodes.txt": one node record a line, in the node-list grammar.
    std::string NodeListReply() const;
    // "ipver.txt": the node list's version tag.
    std::string NodeStampReply() const;
    // A file of "pages/", or nothing. `relative` must not leave the folder.
    std::optional<std::string> Page(const std::string& relative) const;

    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
};

// The account check's reply, in the ANSI code page: four unread bytes, then the
// result, update and expiry flags, then the '#'-separated fields.
std::string IdentityReply(const std::optional<Account>& account, const std::u16string& password);

// The IP-location page; the caller's address stands between '[' and ']'.
std::string IpLocationReply(const std::string& callerAddress);

// Decodes an "application/x-www-form-urlencoded" body into its fields, in order
// of appearance. Nothing when an escape is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> DecodeForm(const std::string& body);

} // namespace devservice
