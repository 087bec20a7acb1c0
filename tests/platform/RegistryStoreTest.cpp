/*
 * Tests the file-backed registry store under the configuration folder. Values keep their numeric
 * type and exact bytes, names ignore letter case, and the folders and file are made owner-only.
 * Names that could not be stored as one line are refused without touching the file. Each test
 * swaps environment variables through a scope guard.
 */
#include "platform/RegistryStore.h"
#include "platform/FileStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

using namespace platform;

namespace {

// Sets or unsets one variable for its lifetime, then restores the earlier value, or removes the
// variable when there was none. Only the name pointer is kept, so the name must outlive the
// object.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        Set(value);
    }
    ~EnvironmentVariable() { Set(saved_); }

  private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> saved_;
};

// Permission bits of a path, including setuid, setgid and sticky, or 0 when stat fails.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST(RegistryStore, ValuesKeepTheirTypeAndBytes) {
    testsupport::TempFolder config;
    // The nested path does not exist yet, so writing must create each missing folder.
    EnvironmentVariable xdg("XDG_CONFIG_HOME", config.path() + "/nested/config");
    EXPECT_EQ(RegistryStorePath(), config.path() + "/nested/config/D7overe/registry.ini");
    EXPECT_FALSE(ReadRegistryValue("account", "kolt1").has_value());

    // Bytes that would mean something in an ini line, NUL and line breaks included, must survive
    // the round trip.
    const std::string binary("\0\x01\xff\x7f=#;[]\r\n", 11);
    ASSERT_TRUE(WriteRegistryValue("account", "kolt1", REG_SZ, std::string("abc\0", 4)));
    ASSERT_TRUE(WriteRegistryValue("account", "kolt2", REG_BINARY, binary));
    // Any numeric type is stored as given, not only the named constants.
    ASSERT_TRUE(WriteRegistryValue("other", "kolt1", 4, std::string("\x05\0\0\0", 4)));
    ASSERT_TRUE(WriteRegistryValue("account", "empty", REG_BINARY, ""));

    auto check = [](const char* key, const char* name, std::uint32_t type,
                    const std::string& data) {
        auto value = ReadRegistryValue(key, name);
        ASSERT_TRUE(value.has_value()) << key << "/" << name;
        EXPECT_EQ(value->type, type);
        EXPECT_EQ(value->data, data);
    };
    check("account", "kolt1", REG_SZ, std::string("abc\0", 4));
    check("ACCOUNT", "KOLT2", REG_BINARY, binary); // names ignore letter case
    check("other", "kolt1", 4, std::string("\x05\0\0\0", 4));
    check("account", "empty", REG_BINARY, "");
    // Overwriting replaces the type as well as the data.
    ASSERT_TRUE(WriteRegistryValue("account", "kolt1", REG_BINARY, "x"));
    check("account", "kolt1", REG_BINARY, "x");

    // Owner-only folders and file; the parents that were missing too.
    EXPECT_EQ(ModeOf(config.path() + "/nested"), 0700u);
    EXPECT_EQ(ModeOf(config.path() + "/nested/config/D7overe"), 0700u);
    EXPECT_EQ(ModeOf(RegistryStorePath()), 0600u);
}

TEST(RegistryStore, WideOpenFileIsTightenedOnTheNextWrite) {
    testsupport::TempFolder config;
    EnvironmentVariable xdg("XDG_CONFIG_HOME", config.path());
    ASSERT_TRUE(WriteRegistryValue("account", "kolt1", REG_SZ, "a"));
    ::chmod(RegistryStorePath().c_str(), 0666);
    ASSERT_TRUE(WriteRegistryValue("account", "kolt1", REG_SZ, "b"));
    EXPECT_EQ(ModeOf(RegistryStorePath()), 0600u);
}

// Unset, empty and relative values of XDG_CONFIG_HOME all fall back to the .config folder under
// HOME.
TEST(RegistryStore, ConfigurationFolderFallsBackToHome) {
    testsupport::TempFolder home;
    EnvironmentVariable homeVariable("HOME", home.path());
    for (std::optional<std::string> xdg :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/config")}) {
        EnvironmentVariable variable("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(RegistryStorePath(), home.path() + "/.config/D7overe/registry.ini");
    }
}

TEST(RegistryStore, UnusableNamesAndPlacesFailWithoutChanges) {
    testsupport::TempFolder config;
    EnvironmentVariable xdg("XDG_CONFIG_HOME", config.path());
    ASSERT_TRUE(WriteRegistryValue("account", "kolt1", REG_SZ, "keep"));
    const std::string before = ReadWholeFile(RegistryStorePath()).value();
    // Empty names, and names with "=", brackets, line breaks, a leading blank or a leading ";",
    // are refused as section or value names. The check after the loop shows the file kept its
    // bytes.
    for (std::string_view name : {std::string_view(""), std::string_view("a=b"),
                                  std::string_view("[x]"), std::string_view("line\nbreak"),
                                  std::string_view(" padded"), std::string_view(";comment")}) {
        EXPECT_FALSE(WriteRegistryValue("account", name, REG_SZ, "x")) << name;
        EXPECT_FALSE(WriteRegistryValue(name, "kolt1", REG_SZ, "x")) << name;
        EXPECT_FALSE(ReadRegistryValue("account", name).has_value()) << name;
    }
    EXPECT_EQ(ReadWholeFile(RegistryStorePath()).value(), before);

    config.Write("file", "");
    // The configuration folder now names a regular file, so the store folder cannot be made and
    // both calls fail.
    EnvironmentVariable blocked("XDG_CONFIG_HOME", config.File("file"));
    EXPECT_FALSE(WriteRegistryValue("account", "kolt1", REG_SZ, "x"));
    EXPECT_FALSE(ReadRegistryValue("account", "kolt1").has_value());
}
