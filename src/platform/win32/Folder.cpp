/*
 * Lists a folder's entries with the wide find functions, telling each one as file, folder or other
 * and marking links. ListFolder drives the listing. A link is resolved by opening its target, so
 * one that leads nowhere becomes Other. Find errors are mapped to portable error codes, and the
 * find handle is closed whichever way the listing returns.
 */
#include "platform/Folder.h"

#include <windows.h>

#include "platform/win32/LongPath.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// The portable meaning of the few errors a listing meets, so that the reason reads the same
// on every system.
std::error_code ListingError(DWORD code) {
    // Any code not named here is reported as an input/output error.
    switch (code) {
        case ERROR_ACCESS_DENIED:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_DIRECTORY:
            return std::make_error_code(std::errc::not_a_directory);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::make_error_code(std::errc::filename_too_long);
        default:
            return std::make_error_code(std::errc::io_error);
    }
}

bool IsDotEntry(const wchar_t* name) {
    // Matches only the exact names "." and ".."; a name such as "..x" passes as an ordinary entry.
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool IsLink(const WIN32_FIND_DATAW& found) {
    // dwReserved0 holds the reparse tag only when the reparse-point attribute is set. Reparse
    // points with other tags are taken by their own attributes and not followed.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

FolderEntry::Kind KindOf(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderEntry::Kind::Folder
                                                        : FolderEntry::Kind::File;
}

// A link is what it leads to; one that leads nowhere is neither file nor folder.
FolderEntry::Kind KindOfTarget(const fs::path& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the link, so the attributes read are
    // the target's; a failed open or query gives Other.
    const HANDLE handle = CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FolderEntry::Kind::Other;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return known ? KindOf(information.dwFileAttributes) : FolderEntry::Kind::Other;
}

struct FindHandle {
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
    HANDLE handle;
};

}  // namespace

bool ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries, std::error_code& error) {
    // Both outputs are reset first, so nothing from an earlier call is left in them.
    entries.clear();
    error.clear();
    std::wstring pattern = LongPath(folder);
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const FindHandle find{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH)};
    if (find.handle == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." or "..": nothing found there is an empty folder.
        const DWORD code = GetLastError();
        // A search that matched nothing counts as an empty folder only when the path itself opens
        // as a folder; otherwise the not-found code is reported.
        if (code == ERROR_FILE_NOT_FOUND && KindOfTarget(folder) == FolderEntry::Kind::Folder)
            return true;
        error = ListingError(code);
        return false;
    }
    do {
        if (IsDotEntry(found.cFileName)) continue;
        const fs::path path = folder / found.cFileName;
        const bool link = IsLink(found);
        entries.push_back({path, link ? KindOfTarget(path) : KindOf(found.dwFileAttributes), link});
    } while (FindNextFileW(find.handle, &found));
    // The loop also ends when FindNextFileW fails for another reason. Only ERROR_NO_MORE_FILES
    // means the listing is whole, and entries gathered before a failure stay in the vector.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        error = ListingError(GetLastError());
        return false;
    }
    return true;
}

}  // namespace kavrena
