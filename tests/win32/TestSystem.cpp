// What the tests need of the system that has no portable form: here Windows.

#include <windows.h>

#include "TestFiles.h"

namespace kavrena::test {

// Open for writing, others allowed only to read, as an editor holding the file would be:
// every open of the file layer conflicts with it, yet a test can still read the bytes.
ForeignLock::ForeignLock(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    descriptor_ = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    held_ = handle != INVALID_HANDLE_VALUE;
}

ForeignLock::~ForeignLock() {
    if (held_) CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor_)));
}

int OpenDescriptorCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

bool OnPosix() {
    return false;
}

}  // namespace kavrena::test
