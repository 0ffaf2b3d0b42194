/*
 * Turns a path into an absolute one that carries the long-path prefix, leaving as they are paths
 * that already have it and device paths.
 */
#include "platform/win32/LongPath.h"

#include <windows.h>

namespace kavrena {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        // When the buffer is large enough, the length excludes the terminating zero; when it is
        // short, the length is the size needed with the zero. For example, a 300-character result
        // in a 260 buffer returns 301, and the retry returns 300.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the length needed, its terminating zero included
    }
}

}  // namespace

std::wstring LongPath(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    if (native.empty() || native.starts_with(kLongPrefix)) return native;
    const std::wstring full = FullPath(native);
    if (full.starts_with(kLongPrefix) || full.starts_with(kDevicePrefix)) return full;
    // \\server\share\a becomes \\?\UNC\server\share\a: the two leading backslashes are replaced,
    // not kept.
    if (full.starts_with(kUncPrefix))
        return std::wstring(kLongUncPrefix) + full.substr(kUncPrefix.size());
    return std::wstring(kLongPrefix) + full;
}

}  // namespace kavrena
