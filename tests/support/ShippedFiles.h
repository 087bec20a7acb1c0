#pragma once

#include "support/TempFolder.h"

#include <filesystem>

// The files a program folder ships with, copied from the source tree into a
// test's program folder.
namespace testsupport {

// The skin: "setting.ini" and the images.
inline void CopySkin(const TempFolder& folder) {
    namespace fs = std::filesystem;
    fs::copy(D7_SOURCE_DIR "/res/setting.ini", folder.File("setting.ini"));
    fs::copy(D7_SOURCE_DIR "/res/image", folder.File("image"), fs::copy_options::recursive);
}

// The skin and the game catalogue "glist.dat".
inline void CopyShippedFiles(const TempFolder& folder) {
    CopySkin(folder);
    std::filesystem::copy(D7_SOURCE_DIR "/res/glist.dat", folder.File("glist.dat"));
}

} // namespace testsupport
