#include "platform/FileSystem.h"

#include <windows.h>

#include "platform/win32/LongPath.h"

// <windows.h> names its own ReplaceFile as a macro.
#undef ReplaceFile

namespace kavrena {
namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

// The attributes of what the path leads to, links followed.
DWORD AttributesOf(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNoAttributes;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return known ? information.dwFileAttributes : kNoAttributes;
}

}  // namespace

bool FileExists(const std::filesystem::path& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::filesystem::path& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFile(const std::filesystem::path& path) {
    return DeleteFileW(LongPath(path).c_str());
}

bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool IsReadOnly(const std::filesystem::path& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ClearReadOnly(const std::filesystem::path& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == kNoAttributes) return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    const DWORD cleared = attributes & ~FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesW(LongPath(path).c_str(),
                              cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared);
}

FileIdentity EntryIdentityOf(const std::filesystem::path& path) {
    // Backup semantics open folders too; the reparse point is the link itself.
    const HANDLE handle =
        CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!known) return {};
    const auto joined = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return {information.dwVolumeSerialNumber,
            joined(information.nFileIndexHigh, information.nFileIndexLow),
            static_cast<std::int64_t>(joined(information.nFileSizeHigh, information.nFileSizeLow))};
}

}  // namespace kavrena
