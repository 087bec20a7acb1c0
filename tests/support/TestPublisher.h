#pragma once

#include "app/Settings.h"
#include "platform/FileStore.h"
#include "platform/ProgramSignature.h"
#include "platform/TextCodec.h"

#include <string>

namespace testsupport {

// The publisher of the reference service's update program, signed with the
// committed test key. No build trusts it: a test that wants an update to run
// names it in its own settings.
inline constexpr char kTestPublisher[] = "D7overe Test Publisher";

inline platform::SigningKey CommittedTestSigningKey() {
    auto text = platform::ReadWholeFile(D7_DEVSERVICE_DATA "/update-signing-test.key");
    return platform::SigningKeyFromHex(text.value_or("")).value_or(platform::SigningKey{});
}

// Writes the test publisher and its public key into the settings of the
// current program folder.
inline void TrustTestPublisher() {
    const platform::VerifyKey key = platform::VerifyKeyOf(CommittedTestSigningKey());
    app::WriteSetting(app::kInformationSection, u"publisher", platform::FromUtf8(kTestPublisher));
    app::WriteSetting(app::kInformationSection, u"publisherkey",
                      platform::FromUtf8(platform::KeyToHex(key.data(), key.size())));
}

} // namespace testsupport
