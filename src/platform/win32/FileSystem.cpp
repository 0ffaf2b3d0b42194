#include "platform/FileSystem.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/win32/FileStatus.h"
#include "platform/win32/LongPath.h"
#include "platform/win32/WideText.h"

// <windows.h> names its own ReplaceFile as a macro.
#undef ReplaceFile

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Between 1601, where Windows counts from in 100-nanosecond ticks, and 1970.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

// The attributes of what the path leads to, links followed.
std::optional<DWORD> AttributesOf(const fs::path& path) {
    const std::optional<FileStatus> status = StatusAt(path, true);
    if (!status) return std::nullopt;
    return status->attributes;
}

bool IsFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct FindHandle {
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
    HANDLE handle;
};

// The folder the system keeps under `variable` for the user, else its usual place in his
// profile.
fs::path UserFolder(const wchar_t* variable, const wchar_t* inProfile) {
    if (const wchar_t* value = _wgetenv(variable); value != nullptr && *value != L'\0') {
        const fs::path folder(value);
        if (folder.is_absolute()) return folder;
    }
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return fs::path(profile != nullptr ? profile : L"C:\\") / inProfile;
}

}  // namespace

bool FileExists(const fs::path& path) {
    const std::optional<DWORD> attributes = AttributesOf(path);
    return attributes && !IsFolder(*attributes);
}

bool IsDirectory(const fs::path& path) {
    const std::optional<DWORD> attributes = AttributesOf(path);
    return attributes && IsFolder(*attributes);
}

bool RemoveFile(const fs::path& path) {
    return DeleteFileW(LongPath(path).c_str());
}

bool ReplaceFile(const fs::path& from, const fs::path& to) {
    return MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
    return MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_WRITE_THROUGH);
}

bool IsReadOnly(const fs::path& path) {
    const std::optional<DWORD> attributes = AttributesOf(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ClearReadOnly(const fs::path& path) {
    const std::optional<FileStatus> status = StatusAt(path, true);
    if (!status) return false;
    if ((status->attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    return SetAttributesAt(path, status->id, status->attributes & ~FILE_ATTRIBUTE_READONLY) ==
           FileError::None;
}

fs::path FolderHolding(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::vector<std::string> NamesStartingWith(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    std::wstring pattern = LongPath(folder);
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += WideFromUtf8(prefix) + L'*';
    WIN32_FIND_DATAW found{};
    const FindHandle find{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH)};
    if (find.handle == INVALID_HANDLE_VALUE) return names;
    do {
        // The pattern ignores case and meets short names too: the prefix is checked again.
        std::string name = Utf8FromWide(found.cFileName);
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    } while (FindNextFileW(find.handle, &found));
    return names;
}

std::optional<FileId> RegularFileIdAt(const fs::path& path) {
    const std::optional<FileStatus> status = StatusAt(path, false);
    if (!status || (status->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::nullopt;
    return status->id;
}

bool SyncFolder(const fs::path&) {
    return true;  // every rename here is made with MOVEFILE_WRITE_THROUGH
}

void IgnoreFileSizeLimitSignal() {}

void VolumeFlush::Add(const File& file, std::size_t key) {
    volumes_.push_back({file.Id().volume, file.Path(), {key}});
}

std::vector<std::size_t> VolumeFlush::Flush() {
    std::vector<std::size_t> failed;
    for (const Volume& noted : volumes_) {
        // A flush needs a handle that may write; sharing everything, it meets few opens.
        const UniqueHandle file(CreateFileW(LongPath(noted.folder).c_str(), GENERIC_WRITE,
                                            kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        // A file gone meanwhile has nothing of this run's left to flush.
        if (file.IsValid() ? FlushFileBuffers(file.Get())
                           : GetLastError() == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        failed.insert(failed.end(), noted.keys.begin(), noted.keys.end());
    }
    volumes_.clear();
    return failed;
}

FileIdentity IdentityOf(const fs::path& path) {
    const std::optional<FileStatus> status = StatusAt(path, true);
    if (!status || IsFolder(status->attributes)) return {};
    return {status->id.volume, status->id.index, status->size};
}

// The user's folders for state and settings lie in his profile, which is his alone: a new
// folder there takes that from it.
bool MakePrivateFolder(const fs::path& folder) {
    if (IsDirectory(folder)) return true;
    std::error_code error;
    fs::create_directories(folder, error);
    return IsDirectory(folder);
}

// The journal stays on this machine; settings go with the user from machine to machine.
fs::path StateFolder() {
    return UserFolder(L"LOCALAPPDATA", L"AppData\\Local");
}

fs::path ConfigFolder() {
    return UserFolder(L"APPDATA", L"AppData\\Roaming");
}

// The program comes as one .exe: no manual beside it.
PlacesForHelp HelpPlaces() {
    return {"%APPDATA%\\kavrena\\kavrena.conf", "%LOCALAPPDATA%\\kavrena\\journal", {}};
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return Utf8FromWide(value);
}

std::int64_t SecondsNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Through the time zone's rules for that date, summer time included.
std::string LocalTimeText(std::int64_t seconds) {
    const auto ticks =
        static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
    const FILETIME utcTime{static_cast<DWORD>(ticks & 0xFFFFFFFFu),
                           static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utcTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return {};
    }
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return text;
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
