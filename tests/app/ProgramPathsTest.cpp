/*
 * Tests DeriveProgramDir and the program paths, both as recorded at start-up and as set by hand.
 */
#include "app/ProgramPaths.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using app::DeriveProgramDir;

// The last backslash is searched first, and the last forward slash only when there is none; the
// directory keeps everything up to and including that separator, or is empty without one.
TEST(ProgramPaths, DirectoryIsCutAfterTheLastSeparator) {
    struct Case {
        const char16_t* path;
        const char16_t* dir;
    } cases[] = {
        {u"C:\\A\\B\\x.exe", u"C:\\A\\B\\"},
        {u"C:/A/x.exe", u"C:/A/"},
        {u"x.exe", u""},
        {u"", u""},
        {u"/opt/d7overe/D7overe", u"/opt/d7overe/"},
        // A backslash wins over a later forward slash.
        {u"C:\\A/B\\c/x.exe", u"C:\\A/B\\"},
        {u"\\x.exe", u"\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeriveProgramDir(c.path), c.dir) << platform::ToUtf8(c.path);
}

TEST(ProgramPaths, RunningProgramHasAnAbsoluteDirectoryEndingWithSlash) {
    app::InitProgramPaths();
    const std::u16string& dir = app::ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), u'/');
    EXPECT_EQ(dir.back(), u'/');
    EXPECT_EQ(app::ProgramPath().substr(0, dir.size()), dir);
    // ProgramFile appends a relative name to the directory, turning its backslashes into slashes,
    // and returns a UTF-8 path.
    EXPECT_EQ(app::ProgramFile(u"image\\background.bmp"),
              platform::ToUtf8(dir) + "image/background.bmp");
}

TEST(ProgramPaths, OverlongPathIsCutToTheBufferSize) {
    app::SetProgramPaths(std::u16string(300, u'a') + u"/x");
    // The 302-character path is cut to capacity minus one, leaving only a's with no separator, so
    // the directory is empty.
    EXPECT_EQ(app::ProgramPath().size(), app::kProgramPathCapacity - 1);
    EXPECT_EQ(app::ProgramDir(), u"");
}
