#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace questioneer::fakes {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes into the file `name` (relative to the directory).
    void write(const std::filesystem::path& name, std::string_view bytes) const;
    // The whole file; throws when it cannot be read.
    std::string read(const std::filesystem::path& name) const;
    bool exists(const std::filesystem::path& name) const;
    void remove(const std::filesystem::path& name) const;

private:
    std::filesystem::path path_;
};

// Makes a directory the working directory for as long as the object lives.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& directory);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path former_;
};

}  // namespace questioneer::fakes
