#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "transliteration/BatchRun.h"

namespace kavrena::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // `name` is UTF-8 text, whatever the system's code page.
    std::filesystem::path operator/(std::string_view name) const;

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

// The kinds of lock another program may hold on a file.
enum class LockKind { FlockShared, FlockExclusive, RecordRead, RecordWrite };

// Another process that holds a lock of `kind` on a file until this object goes.
class LockingProcess {
  public:
    LockingProcess(const std::filesystem::path& path, LockKind kind);
    ~LockingProcess();
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;
    bool Held() const { return held_; }

  private:
    int pid_ = -1;
    int release_ = -1;  // closing it lets the process go
    bool held_ = false;
};

// Runs `checks` in a child process as the user "nobody"; what it returned, or false.
bool AsNobody(const std::function<bool()>& checks);
constexpr unsigned kNobody = 65534;

int OpenDescriptorCount();

// Symbolic links anyone may make, permission bits, fork and the Linux host's tools: what
// a test may rely on on POSIX only.
bool OnPosix();

// Anything a store leaves in a folder under its hidden names: a temporary file or a journal.
bool LeftoverIn(const std::filesystem::path& folder);

// A list of one chosen file.
class OneFile : public FileListSource {
  public:
    explicit OneFile(std::filesystem::path path) : path_(std::move(path)) {}
    int ItemCount() const override { return 1; }
    bool IsSelected(int) const override { return true; }
    std::filesystem::path ItemText(int) const override { return path_.filename(); }
    std::filesystem::path Folder() const override { return path_.parent_path(); }

  private:
    std::filesystem::path path_;
};

// The whole run of the program on the one file `path`, every field chosen.
BatchResult RunOn(const std::filesystem::path& path);

}  // namespace kavrena::test
