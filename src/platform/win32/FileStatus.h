#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/File.h"

namespace kavrena {

// A handle closed by its destructor.
class UniqueHandle {
  public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() {
        if (IsValid()) CloseHandle(handle_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

// What the system tells of a file through a handle on it.
struct FileStatus {
    DWORD attributes = 0;
    FileId id;
    std::int64_t size = 0;
    // The change and the last-write time, in 100-nanosecond ticks.
    std::pair<std::int64_t, std::int64_t> changed;
};

std::optional<FileStatus> StatusOf(HANDLE handle);

// A handle on what `path` names now, with `access` to its attributes, a link itself unless
// `followLinks`. It shares everything, and access to attributes is no part of sharing: it
// meets no other program's open, ours included.
UniqueHandle LookAt(const std::filesystem::path& path, DWORD access, bool followLinks);
std::optional<FileStatus> StatusAt(const std::filesystem::path& path, bool followLinks);

// Gives the file at `path` the attributes, when it is still the file `id`; None, or why not.
FileError SetAttributesAt(const std::filesystem::path& path, const FileId& id, DWORD attributes);

}  // namespace kavrena
