#pragma once

#include <string>

// Every address the program talks to or shows, built from five base addresses.
// The bases are fixed at build time; for development and tests the environment
// variable D7OVERE_DEV_ORIGIN ("http://127.0.0.1:8080") moves all five onto one
// server, under fixed folders, without changing any path below.
namespace app {

std::u16string ServiceBaseUrl();
std::u16string HomeSiteUrl();
std::u16string NewsSiteUrl();
std::u16string PartnerSiteUrl();

// Requests the program makes itself.
std::u16string NodeListUrl();
std::u16string IdentityUrl();
std::u16string NodeStampUrl();
std::u16string UpdateExeUrl();
std::u16string IpLocationUrl();

// Pages for the user.
std::u16string MemberCentreUrl(); // "hyzx.html": register, member centre
std::u16string ContactUrl();      // "lxwm.html": find password
std::u16string TechCentreUrl();   // "jszx.html"
std::u16string ContactPageUrl();  // "lxwm.asp"
std::u16string PartnerHomeUrl();  // the partner site's root
std::u16string TopUpUrl();        // "login2.asp": on-line top-up
std::u16string NewsPageUrl();     // "rssnew.html": the main window's news panel

// Opens `url` in the desktop's web browser. The caller does not wait, and a
// browser that cannot be started is not reported.
void OpenInBrowser(const std::u16string& url);

} // namespace app
