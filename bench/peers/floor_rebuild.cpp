// The least work a durable rebuild can do: per file write a 4,096-byte ID3v2.3 tag into
// "name~", let the kernel copy the whole old content behind it, fsync, rename over the
// original. The mode bits are kept, as any real rebuild must.
//
//     floor_rebuild FOLDER

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "FolderFiles.h"

namespace {

constexpr std::size_t TagSize = 4096;

// Header, one TIT2 frame saying "Floor", zero padding.
std::array<char, TagSize> MakeTag() {
    std::array<char, TagSize> tag{};
    constexpr std::size_t body = TagSize - 10;
    const char header[10] = {'I',
                             'D',
                             '3',
                             3,
                             0,
                             0,
                             static_cast<char>((body >> 21) & 0x7F),
                             static_cast<char>((body >> 14) & 0x7F),
                             static_cast<char>((body >> 7) & 0x7F),
                             static_cast<char>(body & 0x7F)};
    const char frame[16] = {'T', 'I', 'T', '2', 0, 0, 0, 6, 0, 0, 0, 'F', 'l', 'o', 'o', 'r'};
    std::memcpy(tag.data(), header, sizeof header);
    std::memcpy(tag.data() + sizeof header, frame, sizeof frame);
    return tag;
}

const std::array<char, TagSize> Tag = MakeTag();

bool CopyAll(int from, int to, off_t length) {
    off_t in = 0;
    off_t out = static_cast<off_t>(TagSize);
    while (in < length) {
        const ssize_t copied =
            ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length - in), 0);
        if (copied <= 0) return false;
    }
    return true;
}

bool Process(const std::filesystem::path& path) {
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    std::filesystem::path temporary = path;
    temporary += "~";
    struct stat status {};
    int target = -1;
    bool ok = ::fstat(source, &status) == 0;
    if (ok) {
        target = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ok = target >= 0;
    }
    ok = ok && ::write(target, Tag.data(), Tag.size()) == static_cast<ssize_t>(Tag.size());
    ok = ok && CopyAll(source, target, status.st_size);
    ok = ok && ::fchmod(target, status.st_mode & 07777) == 0;
    ok = ok && ::fsync(target) == 0;
    if (target >= 0 && ::close(target) != 0) ok = false;
    ::close(source);
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok && target >= 0) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    return RunOverFolder(argc, argv, "floor_rebuild", Process);
}
