#pragma once

#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // `path()` + "/" + name.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

  private:
    std::string path_;
};

// Runs the test body with the program's folder and current directory moved to a
// temporary folder, and puts both back afterwards.
class ProgramFolder : public TempFolder {
  public:
    ProgramFolder();
    ~ProgramFolder();

  private:
    std::u16string savedProgramPath_;
    std::string savedWorkingDir_;
};

} // namespace testsupport
