#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavrena::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& path);

// Bytes as written in a test: "\x00" style escapes are awkward next to digits.
std::string Bytes(std::initializer_list<int> values);
std::string Zeros(std::size_t count);

// Holds an exclusive flock on a file through a descriptor of its own, as another
// program holding the file open without sharing would.
class ForeignLock {
  public:
    explicit ForeignLock(const std::filesystem::path& path);
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool Held() const { return held_; }

  private:
    int descriptor_ = -1;
    bool held_ = false;
};

int OpenDescriptorCount();

// Anything a store leaves in a folder under its hidden names: a temporary file or a journal.
bool LeftoverIn(const std::filesystem::path& folder);

}  // namespace kavrena::test
