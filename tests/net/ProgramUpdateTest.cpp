// The program update against the reference service over real HTTP on loopback:
// a signed update is checked, written and started; anything else is deleted
// and never runs. No build trusts the committed test key: these tests name it
// in their own settings.
#include "DrippingServer.h"
#include "ScriptedServer.h"
#include "app/ProgramPaths.h"
#include "net/CAccountLogin.h"
#include "net/CHttpClient.h"
#include "platform/FileStore.h"
#include "platform/ProgramSignature.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/LoopbackPort.h"
#include "support/RecordingPresenter.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "support/TestPublisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

using net::CAccountLogin;

namespace {

// Name of the file the update stub leaves in the program folder; tests take its appearance as
// proof the started update ran and its absence as proof nothing ran.
constexpr char kMarker[] = "update-stub-ran";
// The publisher the signing cases use; signing for another name must be refused.
constexpr char kPublisher[] = "D7overe Test Publisher";
// The shipped settings say 1.0.0: the release after it, and the ones it must refuse.
constexpr char kNext[] = "1.0.1";

// The settings as the build placed them beside the program.
std::string BuiltSettings() {
    // An unreadable file gives an empty string rather than a failure.
    return platform::ReadWholeFile(D7_BUILT_SETTINGS).value_or("");
}

// Fetches url with the same client the login uses, into a buffer of kUpdateCapacity bytes.
// ReadReply's result is not checked, so callers rely on their size and emptiness asserts to catch
// a failed fetch.
std::string Fetch(const std::string& url) {
    net::CHttpClient client;
    client.Open(platform::FromUtf8(url), net::kRequestGet);
    std::vector<char> body(CAccountLogin::kUpdateCapacity);
    char16_t headers[512];
    std::size_t length = 0;
    client.ReadReply(headers, sizeof headers, body.data(), body.size(), length);
    return std::string(body.data(), length);
}

// The program bytes of a signed file, without the trailer.
std::string Unsigned(const std::string& signedProgram) {
    // The trailer is read from the end. fixed covers the 2 length bytes plus the magic and the
    // signature, and the two bytes at lengthAt give, low byte first, the length of the field
    // before them. The byte before that field gives the length of the one before it, where the
    // program ends; fields of 22 and 5 bytes put the program's end 22+1+5 = 28 bytes before
    // lengthAt.
    std::size_t fixed = 2 + platform::kSignatureMagic.size() + platform::kSignatureSize;
    std::size_t lengthAt = signedProgram.size() - fixed;
    std::size_t named =
        static_cast<unsigned char>(signedProgram[lengthAt]) |
        static_cast<std::size_t>(static_cast<unsigned char>(signedProgram[lengthAt + 1])) << 8;
    const std::size_t versionLength =
        static_cast<unsigned char>(signedProgram[lengthAt - named - 1]);
    return signedProgram.substr(0, lengthAt - named - 1 - versionLength);
}

// Polls every 10 ms for up to 10 s, since the marker is left by a separate program some time after
// DownloadAndRunUpdate returns.
bool WaitForFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::FileExists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Permission bits only, or 0 when stat fails, so a missing file never equals 0700.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A program folder holding the built settings, trusting the test publisher,
// and an older, runnable "update.exe".
struct UpdateScene {
    // The members are built first, in declaration order. TrustTestPublisher must follow the write
    // of setting.ini, since its effect is read back from that file (see trusting below). The old
    // update.exe is made 0755 so the mode a new one gets can be told apart.
    explicit UpdateScene(const std::string& origin) : dev(origin) {
        folder.Write("setting.ini", BuiltSettings());
        testsupport::TrustTestPublisher();
        folder.Write("update.exe", "old update");
        ::chmod(folder.File("update.exe").c_str(), 0755);
    }
    testsupport::ProgramFolder folder;
    testsupport::RecordingPresenter boxes;
    testsupport::DevOrigin dev;
};

} // namespace

TEST(ProgramUpdate, SignedUpdateFromTheServiceIsStarted) {
    testsupport::DevService service;
    ASSERT_TRUE(service.running());
    UpdateScene scene(service.origin());
    const std::string served = Fetch(service.origin() + "/update.exe");
    ASSERT_GT(served.size(), 1000u);

    CAccountLogin login;
    ASSERT_EQ(login.DownloadAndRunUpdate(), 1);
    ASSERT_TRUE(scene.boxes.boxes().empty());
    EXPECT_TRUE(scene.folder.Read("update.exe") == served);
    // The scene left 0755, so 0700 shows the written file's mode was set anew.
    EXPECT_EQ(ModeOf(scene.folder.File("update.exe")), 0700u);
    // The update program runs in the client's current folder.
    EXPECT_TRUE(WaitForFile(scene.folder.File(kMarker)));
}

TEST(ProgramUpdate, LoginAskingForAnUpdateEndsTheProcessWithCodeZero) {
    testsupport::DevService service;
    UpdateScene scene(service.origin());
    // What the login window does: log in, update when asked to, end the process.
    auto loginAndUpdate = [] {
        CAccountLogin login;
        if (login.Login(u"update", u"demo123") == 1 && login.account().updatePending == 1)
            login.DownloadAndRunUpdate();
        net::EndProcessAfterUpdate();
    };
    // EXPECT_EXIT runs the lambda in a child, since EndProcessAfterUpdate ends the process. The
    // marker, checked from the parent, shows the login for "update" set updatePending and the
    // update ran.
    EXPECT_EXIT(loginAndUpdate(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(WaitForFile(scene.folder.File(kMarker)));

    // A failed update ends the process the same way.
    testsupport::ClosedPort closed;
    testsupport::DevOrigin down(closed.origin());
    EXPECT_EXIT(loginAndUpdate(), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramUpdate, DownloadsWithoutTheRightSignatureAreDeleted) {
    testsupport::TempFolder served;
    // service serves whatever each case writes to served/update.exe, while reference serves the
    // stock stub, whose program bytes are re-signed below in each way.
    testsupport::DevService service(D7_DEVSERVICE_DATA, served.File("update.exe"));
    testsupport::DevService reference;
    const std::string program = Unsigned(Fetch(reference.origin() + "/update.exe"));
    ASSERT_FALSE(program.empty());
    const platform::SigningKey key = testsupport::CommittedTestSigningKey();
    // A freshly generated key that no settings name.
    const platform::SigningKey foreign = platform::GenerateSigningKey().value();
    std::string flipped = platform::SignProgram(program, kPublisher, kNext, key).value();
    // Flips the lowest bit of one byte after signing.
    flipped[100] ^= 0x01;
    // setting.ini as UpdateScene leaves it, trusting the test publisher; captured once so each row
    // can write whole settings of its own.
    const std::string trusting = [] {
        testsupport::ProgramFolder folder;
        folder.Write("setting.ini", BuiltSettings());
        testsupport::TrustTestPublisher();
        return folder.Read("setting.ini");
    }();

    // Versions at or below the shipped 1.0.0 are refused: "1.0" counts as equal and "0.9.12" as
    // older, while "1.10" is newer by its second part.
    struct Case {
        const char* name;
        std::optional<std::string> download; // nothing: the service answers 404
        std::string settings;
        int result;
    } cases[] = {
        {"signed by the publisher", platform::SignProgram(program, kPublisher, kNext, key), trusting, 1},
        {"not signed", program, trusting, 0},
        {"this very version replayed", platform::SignProgram(program, kPublisher, "1.0.0", key),
         trusting, 0},
        {"the same version written shorter", platform::SignProgram(program, kPublisher, "1.0", key),
         trusting, 0},
        {"an older version", platform::SignProgram(program, kPublisher, "0.9.12", key), trusting,
         0},
        {"a much newer version", platform::SignProgram(program, kPublisher, "1.10", key), trusting,
         1},
        {"signed by another key", platform::SignProgram(program, kPublisher, kNext, foreign), trusting, 0},
        {"signed for another publisher",
         platform::SignProgram(program, "D7overe Test Publisher 2", kNext, key), trusting, 0},
        {"changed after signing", flipped, trusting, 0},
        {"longer than the download buffer",
         platform::SignProgram(program + std::string(CAccountLogin::kUpdateCapacity, 'z'),
                               kPublisher, kNext, key),
         trusting, 0},
        {"the service has no update (404 page)", std::nullopt, trusting, 0},
        {"no publisher key in the settings", platform::SignProgram(program, kPublisher, kNext, key),
         "[Information]\npublisher=D7overe Test Publisher\n", 0},
        {"a damaged publisher key in the settings", platform::SignProgram(program, kPublisher, kNext, key),
         "[Information]\npublisher=D7overe Test Publisher\npublisherkey=f4cb00\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first makes a row without a download serve nothing instead of the previous
        // row's file.
        std::remove(served.File("update.exe").c_str());
        if (c.download)
            served.Write("update.exe", *c.download);
        UpdateScene scene(service.origin());
        // Overwrites the trusting settings the scene wrote with the row's own.
        scene.folder.Write("setting.ini", c.settings);

        CAccountLogin login;
        EXPECT_EQ(login.DownloadAndRunUpdate(), c.result);
        if (c.result == 1) {
            EXPECT_TRUE(scene.boxes.boxes().empty());
            EXPECT_TRUE(WaitForFile(scene.folder.File(kMarker)));
            continue;
        }
        // Every refusal shows one error box with the same text and leaves no update.exe at all,
        // not even the old one the scene wrote.
        ASSERT_EQ(scene.boxes.texts(), std::vector<std::u16string>{u"下载数据失败."});
        EXPECT_EQ(scene.boxes.boxes()[0].icon, app::MessageIcon::Error);
        EXPECT_FALSE(platform::FileExists(scene.folder.File("update.exe")));
        EXPECT_FALSE(platform::FileExists(scene.folder.File(kMarker)));
    }
}

// Transfers that fail part way keep the old update.exe, unlike a refused signature, and the client
// makes exactly one GET with no retry.
TEST(ProgramUpdate, FailedTransfersWriteNothing) {
    struct Case {
        const char* name;
        std::string response;
        std::u16string box;
    } cases[] = {
        {"empty body", nettest::HttpResponse("200 OK", ""), u"下载数据失败."},
        {"cut off in the body", nettest::HttpResponse("200 OK", std::string(5000, 'u'), "", 20000),
         u"下载数据失败."},
        {"cut off after the headers", nettest::HttpResponse("200 OK", "", "", 20000),
         u"下载数据失败."},
        {"headers over 1,024 bytes",
         nettest::HttpResponse("200 OK", "program", "X-Filler: " + std::string(1100, 'f') + "\r\n"),
         u"下载数据失败."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::ScriptedServer server(c.response);
        UpdateScene scene(server.origin());
        CAccountLogin login;
        EXPECT_EQ(login.DownloadAndRunUpdate(), 0);
        ASSERT_EQ(scene.boxes.texts(), std::vector<std::u16string>{c.box});
        EXPECT_EQ(scene.folder.Read("update.exe"), "old update");
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_TRUE(server.requests()[0].starts_with("GET /update.exe HTTP/1.1\r\n"));
    }
}

TEST(ProgramUpdate, UnreachableServiceAndUnwritableFolder) {
    {
        // Nothing listens on this port, so connecting fails and the address error "下载网址出错." shows
        // instead of the data one.
        testsupport::ClosedPort closed;
        UpdateScene scene(closed.origin());
        CAccountLogin login;
        EXPECT_EQ(login.DownloadAndRunUpdate(), 0);
        EXPECT_EQ(scene.boxes.texts(), std::vector<std::u16string>{u"下载网址出错."});
        EXPECT_EQ(scene.folder.Read("update.exe"), "old update");
    }
    {
        testsupport::DevService service;
        UpdateScene scene(service.origin());
        // Program paths under a folder that does not exist make creating the file fail, with its
        // own message.
        app::SetProgramPaths(platform::FromUtf8(scene.folder.File("missing/D7overe")));
        CAccountLogin login;
        EXPECT_EQ(login.DownloadAndRunUpdate(), 0);
        EXPECT_EQ(scene.boxes.texts(), std::vector<std::u16string>{u"无法建立文件."});
    }
}

TEST(ProgramUpdate, BuildWithDefaultOptionsRefusesAnUpdateSignedWithTheCommittedTestKey) {
    // Nothing the repository holds is trusted: neither the product's settings
    // nor what the build placed beside the program (a release build trusts its
    // own key only, and the build refuses the test key as a release key).
    const std::string shipped =
        platform::ReadWholeFile(std::string(D7_SOURCE_DIR) + "/res/setting.ini").value_or("");
    // An empty publisherkey line in the shipped settings trusts no key.
    ASSERT_NE(shipped.find("\npublisherkey=\n"), std::string::npos);
    const platform::VerifyKey testKey =
        platform::VerifyKeyOf(testsupport::CommittedTestSigningKey());
    const std::string testKeyHex = platform::KeyToHex(testKey.data(), testKey.size());
    // The built settings must lack the test key yet be a real settings file, so the refusal below
    // comes from trust and not from an empty or missing file.
    ASSERT_EQ(BuiltSettings().find(testKeyHex), std::string::npos);
    ASSERT_NE(BuiltSettings().find("[Information]"), std::string::npos);

    testsupport::DevService service; // serves the stub signed with the committed test key
    ASSERT_TRUE(service.running());
    for (const std::string& settings : {shipped, BuiltSettings()}) {
        testsupport::ProgramFolder folder;
        testsupport::RecordingPresenter boxes;
        testsupport::DevOrigin dev(service.origin());
        folder.Write("setting.ini", settings);
        CAccountLogin login;
        EXPECT_EQ(login.DownloadAndRunUpdate(), 0);
        EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"下载数据失败."});
        EXPECT_FALSE(platform::FileExists(folder.File("update.exe")));
        // Gives a program started by mistake 300 ms to leave its marker before its absence counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(platform::FileExists(folder.File(kMarker))) << "nothing was started";
    }
}

TEST(ProgramUpdate, UpdateTakesTheLongerTimeLimit) {
    // A server that sends a byte every 100 ms keeps the connect and no-data
    // limits from firing; only the limit on the whole exchange ends it, and
    // the update's is the longer one.
    const net::CHttpClient::TimeLimits saved = net::CHttpClient::CurrentTimeLimits();
    // A 500 ms limit covers other whole exchanges and 2 s covers the update's. The 100 ms drip
    // stays under every limit that watches for silence, and the saved limits are restored right
    // after the call, before the checks.
    net::CHttpClient::SetTimeLimits({std::chrono::seconds(2), std::chrono::seconds(1),
                                     std::chrono::milliseconds(500), std::chrono::seconds(2)});
    nettest::DrippingServer server(std::chrono::milliseconds(100));
    UpdateScene scene(server.origin());
    CAccountLogin login;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(login.DownloadAndRunUpdate(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    net::CHttpClient::SetTimeLimits(saved);
    // libcurl's own clock may end it a hair before 2 s by ours.
    EXPECT_GE(took, std::chrono::milliseconds(1900)) << "not the 500 ms of other exchanges";
    // Below DrippingServer's 20 s cap, so a client whose limit never fires still ends, and then
    // fails here.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(scene.boxes.texts(), std::vector<std::u16string>{u"下载数据失败."});
    EXPECT_EQ(scene.folder.Read("update.exe"), "old update");
}

// An installed program: the shipped settings in the data folder trust no
// publisher, and the user's own settings (a file any program of the user can
// write) name a key of their own. An update signed with that key is refused.
TEST(ProgramUpdate, InstalledRunTrustsNoKeyNamedInTheUsersSettings) {
    testsupport::TempFolder root;
    std::filesystem::create_directories(root.File("usr/bin"));
    std::filesystem::create_directories(root.File("usr/share/d7overe"));
    std::filesystem::create_directories(root.File("home/config/D7overe"));
    root.Write("usr/bin/D7overe", "program");
    // The data folder's settings give the version and no publisher key, so only the user's file
    // names one.
    root.Write("usr/share/d7overe/setting.ini", "[Information]\nversion=1.0.0\n");
    const platform::SigningKey foreign = platform::GenerateSigningKey().value();
    const platform::VerifyKey foreignPublic = platform::VerifyKeyOf(foreign);
    root.Write("home/config/D7overe/setting.ini",
               "[Information]\npublisher=Someone Else\npublisherkey=" +
                   platform::KeyToHex(foreignPublic.data(), foreignPublic.size()) + "\n");
    testsupport::TempFolder served;
    testsupport::DevService reference;
    const std::string program = Unsigned(Fetch(reference.origin() + "/update.exe"));
    ASSERT_FALSE(program.empty());
    served.Write("update.exe", platform::SignProgram(program, "Someone Else", kNext, foreign).value());
    testsupport::DevService service(D7_DEVSERVICE_DATA, served.File("update.exe"));

    // The XDG variables move the user's config, cache and state folders into root, so the run
    // reads the planted user settings and downloads under root/home/cache.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", root.File("home/config"));
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", root.File("home/cache"));
    testsupport::ScopedEnv state("XDG_STATE_HOME", root.File("home/state"));
    // Program paths are global, so they are saved here and set back below.
    const std::u16string savedProgramPath = app::ProgramPath();
    app::SetProgramPaths(platform::FromUtf8(root.File("usr/bin/D7overe")));
    {
        testsupport::RecordingPresenter boxes;
        testsupport::DevOrigin origin(service.origin());
        CAccountLogin login;
        EXPECT_EQ(login.DownloadAndRunUpdate(), 0);
        EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{u"下载数据失败."});
    }
    app::SetProgramPaths(savedProgramPath);
    // In the installed layout the download goes to the cache folder; a refused update leaves
    // nothing there.
    EXPECT_FALSE(platform::FileExists(root.File("home/cache/D7overe/update/update.exe")));
}
