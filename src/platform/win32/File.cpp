#include "platform/File.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/win32/LongPath.h"

namespace kavrena {
namespace {

struct ModeTraits {
    DWORD access;
    DWORD share;
    DWORD disposition;
};

// Real share modes: what the POSIX side emulates with locks.
constexpr ModeTraits TraitsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ReadDenyWrite:
            return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
        case OpenMode::ReadWriteDenyWrite:
            return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING};
        case OpenMode::ReadDenyAll:
            return {GENERIC_READ, 0, OPEN_EXISTING};
        case OpenMode::ReadWriteDenyAll:
            return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING};
        case OpenMode::CreateNew:
            return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW};
    }
    return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
}

// Attributes a rebuilt file takes from the one it replaces.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr std::size_t kCopyBufferSize = 256 * 1024;
constexpr DWORD kLargestTransfer = 1u << 30;

// Windows keeps handles within 32 bits so that 32- and 64-bit programs can share them:
// a handle fits the descriptor, sign-extended, and INVALID_HANDLE_VALUE stays -1.
HANDLE AsHandle(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}
int AsDescriptor(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

DWORD AttributesOf(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return 0;
    return basic.FileAttributes;
}

}  // namespace

File::~File() {
    Close();
}

File::File(File&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_), mode_(other.mode_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        mode_ = other.mode_;
    }
    return *this;
}

bool File::Open(const std::filesystem::path& path, OpenMode mode) {
    Close();
    const ModeTraits traits = TraitsOf(mode);
    const HANDLE handle = CreateFileW(LongPath(path).c_str(), traits.access, traits.share, nullptr,
                                      traits.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    descriptor_ = AsDescriptor(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !GetFileSizeEx(handle, &size)) {
        Close();
        return false;
    }
    size_ = size.QuadPart;
    mode_ = information.dwFileAttributes;
    return true;
}

void File::Close() {
    if (descriptor_ >= 0) CloseHandle(AsHandle(std::exchange(descriptor_, -1)));
}

std::int64_t File::Size() const {
    return descriptor_ >= 0 ? size_ : -1;
}

bool File::IsReadOnly() const {
    return (mode_ & FILE_ATTRIBUTE_READONLY) != 0;
}

std::int64_t File::ReadAt(std::int64_t offset, std::span<char> buffer) const {
    if (descriptor_ < 0 || offset < 0) return -1;
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, kLargestTransfer));
        DWORD count = 0;
        if (!ReadFile(AsHandle(descriptor_), buffer.data() + done, wanted, &count, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (count == 0) break;
        done += count;
    }
    return static_cast<std::int64_t>(done);
}

bool File::ReadExactAt(std::int64_t offset, std::span<char> buffer) const {
    return ReadAt(offset, buffer) == static_cast<std::int64_t>(buffer.size());
}

bool File::WriteAt(std::int64_t offset, std::span<const char> data) {
    if (descriptor_ < 0 || offset < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(data.size() - done, kLargestTransfer));
        DWORD count = 0;
        if (!WriteFile(AsHandle(descriptor_), data.data() + done, wanted, &count, &at) ||
            count == 0)
            return false;
        done += count;
    }
    size_ = std::max(size_, offset + static_cast<std::int64_t>(data.size()));
    return true;
}

bool File::Truncate(std::int64_t length) {
    if (descriptor_ < 0 || length < 0) return false;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle(AsHandle(descriptor_), FileEndOfFileInfo, &end, sizeof end))
        return false;
    size_ = length;
    return true;
}

bool File::Sync() {
    return descriptor_ >= 0 && FlushFileBuffers(AsHandle(descriptor_));
}

// Windows has no permission bits: the attributes are what a file carries, read-only among
// them; the owner stays the one who made the file.
bool File::CopyOwnerAndPermissionsFrom(const File& source) {
    if (descriptor_ < 0 || source.descriptor_ < 0) return false;
    FILE_BASIC_INFO basic{};
    const DWORD carried = AttributesOf(AsHandle(source.descriptor_)) & kCarriedAttributes;
    basic.FileAttributes = carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(AsHandle(descriptor_), FileBasicInfo, &basic, sizeof basic))
        return false;
    mode_ = basic.FileAttributes;
    return true;
}

bool File::CopyFrom(const File& source, std::int64_t offset, std::int64_t targetOffset) {
    if (descriptor_ < 0 || !source.IsOpen() || offset < 0 || targetOffset < 0) return false;
    const std::int64_t end = source.Size();
    std::vector<char> buffer(kCopyBufferSize);
    for (std::int64_t from = offset, to = targetOffset; from < end;) {
        const std::int64_t count = source.ReadAt(
            from, std::span(buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                               end - from, kCopyBufferSize))));
        if (count <= 0 || !WriteAt(to, std::span(buffer.data(), static_cast<std::size_t>(count))))
            return false;
        from += count;
        to += count;
    }
    return true;
}

}  // namespace kavrena
