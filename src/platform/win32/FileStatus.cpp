/*
 * Reads a file's attributes, identity, size and times through a handle, and changes its attributes
 * only while the path still names the same file. LookAt opens the handle, following links or not,
 * and always adds read-attribute access so that StatusOf can query whatever it opened. StatusAt
 * joins the two. SetAttributesAt reopens the path and compares the identity it finds with the one
 * the caller read earlier; only if they match does it write.
 */
#include "platform/win32/FileStatus.h"

#include "platform/win32/LongPath.h"

namespace kavrena {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a program may set; the others (compression, encryption, sparseness) are asked for
// otherwise and refused here.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Joins the two 32-bit halves the system reports: high 1 and low 5 give 4294967301.
std::int64_t Combined(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

std::optional<FileStatus> StatusOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    // Both queries must succeed, so a status with half its fields left at zero is never returned.
    if (!GetFileInformationByHandle(handle, &information) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    return FileStatus{information.dwFileAttributes,
                      {information.dwVolumeSerialNumber,
                       static_cast<std::uint64_t>(
                           Combined(information.nFileIndexHigh, information.nFileIndexLow))},
                      Combined(information.nFileSizeHigh, information.nFileSizeLow),
                      {basic.ChangeTime.QuadPart, basic.LastWriteTime.QuadPart}};
}

UniqueHandle LookAt(const std::filesystem::path& path, DWORD access, bool followLinks) {
    // Backup semantics open folders too, so that they can be told from files.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return UniqueHandle(CreateFileW(LongPath(path).c_str(), access | FILE_READ_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

std::optional<FileStatus> StatusAt(const std::filesystem::path& path, bool followLinks) {
    const UniqueHandle handle = LookAt(path, 0, followLinks);
    return handle.IsValid() ? StatusOf(handle.Get()) : std::nullopt;
}

FileError SetAttributesAt(const std::filesystem::path& path, const FileId& id, DWORD attributes) {
    const UniqueHandle handle = LookAt(path, FILE_WRITE_ATTRIBUTES, true);
    if (!handle.IsValid()) return FileErrorFromSystem(static_cast<int>(GetLastError()), true);
    const std::optional<FileStatus> status = StatusOf(handle.Get());
    // A file put in the path's place since the caller read its id is left alone and reported as
    // changed.
    if (!status || status->id != id) return FileError::Changed;
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = attributes & kSettableAttributes;
    // In FILE_BASIC_INFO an attribute value of zero means no change, so clearing every settable
    // attribute has to be asked for as FILE_ATTRIBUTE_NORMAL.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle.Get(), FileBasicInfo, &basic, sizeof basic))
        return FileErrorFromSystem(static_cast<int>(GetLastError()), true);
    return FileError::None;
}

}  // namespace kavrena
