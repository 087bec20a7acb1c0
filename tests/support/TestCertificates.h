#pragma once

#include "support/TempFolder.h"

#include <string>

namespace testsupport {

// A certificate authority of the test's own, made with the openssl tool when
// the object is built, and a server certificate it signed for the host name
// "localhost" only (not for 127.0.0.1). Files in PEM form, removed with the object.
class TestCertificates {
  public:
    TestCertificates();
    bool made() const { return made_; }
    const std::string& error() const { return error_; }

    std::string authority() const { return folder_.File("ca.pem"); }
    std::string serverCertificate() const { return folder_.File("server.pem"); }
    std::string serverKey() const { return folder_.File("server.key"); }

  private:
    bool Run(const std::string& command);

    TempFolder folder_;
    bool made_ = false;
    std::string error_;
};

} // namespace testsupport
