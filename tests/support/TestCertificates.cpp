/*
 * Makes a certificate authority and a server certificate it signs by running openssl commands
 * through the shell inside the temporary folder. The && chain stops at the first failing command,
 * whose text error_ then holds.
 */
#include "support/TestCertificates.h"

#include <cstdlib>

namespace testsupport {

TestCertificates::TestCertificates() {
    // Each command starts by changing into the quoted folder, so the relative file names land
    // there.
    const std::string at = "cd '" + folder_.path() + "' && ";
    made_ =
        Run(at + "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=D7overe Test CA' "
                 "-keyout ca.key -out ca.pem") &&
        Run(at + "openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost' "
                 "-keyout server.key -out server.csr") &&
        Run(at + "printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf") &&
        Run(at + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                 "-days 2 -extfile ext.cnf -out server.pem");
}

bool TestCertificates::Run(const std::string& command) {
    // Output is discarded. std::system gives a non-zero status when the command fails or no shell
    // can run.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0)
        error_ = "failed: " + command;
    return status == 0;
}

} // namespace testsupport
