// What only POSIX systems have: FIFOs, symbolic links, permission bits and other users.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "transliteration/BatchRun.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace kavrena::test;

// Looks for the path with "~" appended, e.g. "music/secret.mp3~"; symlink_status makes even a
// dangling link of that name count as left behind.
bool TemporaryLeft(const fs::path& path) {
    fs::path temporary = path;
    temporary += "~";
    return fs::exists(fs::symlink_status(temporary));
}

// A FIFO, a folder and a missing name all carry the .mp3 suffix, yet each must fail to open.
TEST(PosixFile, OnlyRegularFilesOpen) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.mp3");

    for (const char* name : {"pipe.mp3", "folder.mp3", "missing.mp3"})
        EXPECT_FALSE(File().Open(dir / name, OpenMode::ReadDenyWrite)) << name;
}

TEST(PosixFile, CreateNewNeverFollowsALinkNorReplacesAFile) {
    TempDir dir;
    WriteBytes(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    WriteBytes(dir / "existing", "keep");

    // Both names already exist, one as a link to "target": CreateNew refuses each, and the bytes
    // behind them stay "keep".
    EXPECT_FALSE(File().Open(dir / "link", OpenMode::CreateNew));
    EXPECT_FALSE(File().Open(dir / "existing", OpenMode::CreateNew));
    EXPECT_EQ(ReadBytes(dir / "target"), "keep");
    EXPECT_EQ(ReadBytes(dir / "existing"), "keep");

    File created;
    ASSERT_TRUE(created.Open(dir / "new", OpenMode::CreateNew));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &status), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared with
    // 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

constexpr OpenMode kWritingModes[] = {OpenMode::ReadWriteDenyWrite, OpenMode::ReadWriteDenyAll};
constexpr OpenMode kReadingModes[] = {OpenMode::ReadDenyWrite, OpenMode::ReadDenyAll};

struct LockCase {
    LockKind kind;
    // Whether the reading modes still open while the lock is held; the writing modes never do.
    bool readersMayOpen;
};

// Programs lock with flock or with record locks; an open must respect either.
TEST(PosixFile, ALockOfEitherKindHeldByAnotherProcessFailsTheOpensItConflictsWith) {
    constexpr LockCase kCases[] = {
        {LockKind::FlockShared, true},
        {LockKind::FlockExclusive, false},
        {LockKind::RecordRead, true},
        {LockKind::RecordWrite, false},
    };
    TempDir dir;
    const auto path = dir / "held.mp3";
    WriteBytes(path, "data of the file");
    for (const LockCase& c : kCases) {
        const int kind = static_cast<int>(c.kind);
        // The lock lives in a child process and is released when `other` is destroyed at the end
        // of each pass, so no kind carries into the next.
        LockingProcess other(path, c.kind);
        ASSERT_TRUE(other.Held()) << kind;
        for (OpenMode mode : kWritingModes) {
            File file;
            EXPECT_FALSE(file.Open(path, mode)) << kind;
            EXPECT_EQ(file.Error(), FileError::Locked) << kind;
        }
        for (OpenMode mode : kReadingModes)
            EXPECT_EQ(File().Open(path, mode), c.readersMayOpen) << kind;
    }
}

// Runs `checks` as the unprivileged user "nobody" when the test runs as root, who may
// read any file whatever its permission bits; returns what `checks` returned.
bool AsUnprivilegedUser(const fs::path& ownedFolder, const std::function<bool()>& checks) {
    // Without root, the permission bits already bind this process, so no user switch is needed.
    if (::geteuid() != 0) return checks();
    constexpr uid_t kNobody = 65534;
    // Everything under the folder, and then the folder itself, goes to kNobody, so the mode bits
    // that are set later bind the user the checks run as; any failed chown returns false.
    for (const auto& entry : fs::recursive_directory_iterator(ownedFolder)) {
        if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
    }
    if (::chown(ownedFolder.c_str(), kNobody, kNobody) != 0) return false;
    // The drop happens only in the child, so the test process keeps root; setgroups and setgid
    // must come before setuid, since afterwards they are no longer allowed; _exit skips the exit
    // handlers the child inherited.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && checks() ? 0 : 1);
    }
    int status = 0;
    // True only when the child exited normally with status 0; a signal or a failed drop gives
    // false.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PosixFile, AFileWithoutReadPermissionFailsAndStaysAsItWas) {
    TempDir dir;
    const fs::path folder = dir / "music";
    fs::create_directory(folder);
    // Lets other users pass through the temporary folder to reach "music" after it is handed over.
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path path = folder / "secret.mp3";
    const std::string original = Tag(3, FrameV23("TIT2", Latin(Utf8ToCp1251("Жук"))), 100) +
                                 Audio(300) + RecordWithTitle(Utf8ToCp1251("Жук"));
    WriteBytes(path, original);
    // The file keeps only the owner's write bit, so even its owner cannot read it.
    fs::permissions(path, fs::perms::owner_write);

    const bool held = AsUnprivilegedUser(folder, [&] {
        TID3v2 id3v2;
        TID3v1 id3v1;
        // Both loaders must fail; one that succeeded would mean the bits did not bind.
        const bool unread = !id3v2.Load(path) && !id3v1.Load(path);
        const BatchResult result = RunOn(path);
        const bool reported = result.failures.size() == 1 && result.failures[0].reason.starts_with(
                                                                 "файл не открывается для чтения");
        if (!unread || !reported)
            std::fprintf(stderr, "unread %d, reported %d\n", unread, reported);
        return unread && reported;
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(ReadBytes(path), original);
    // The run must neither change the bytes nor loosen the permissions, and must leave no "~"
    // file.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_write);
    EXPECT_FALSE(TemporaryLeft(path));
}

// Write permission on the folder would let a rename replace the file: the file's own
// permission decides.
TEST(PosixFile, AFileTheUserMayNotWriteIsRefusedEvenInAFolderAnyoneMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // Every user may write, and so rename, in the folder, so only the files' own 0644 bits stand
    // in the way.
    fs::permissions(dir.Path(), fs::perms::all);
    // Without padding, the transliterated title outgrows the tag and the file is rebuilt; `fits`
    // has 100 bytes of padding to write in place, so both ways of writing are covered.
    const std::string grows = Tag(3, FrameV23("TIT2", Latin(Utf8ToCp1251("Щука")))) + Audio(400) +
                              RecordWithTitle(Utf8ToCp1251("Ёж"));
    const std::string fits = Tag(3, FrameV23("TIT2", Latin(Utf8ToCp1251("Жук"))), 100) +
                             Audio(400) + RecordWithTitle(Utf8ToCp1251("Ёж"));
    const fs::path rebuilt = dir / "grown.mp3";
    const fs::path inPlace = dir / "fits.mp3";
    WriteBytes(rebuilt, grows);
    WriteBytes(inPlace, fits);
    for (const fs::path& path : {rebuilt, inPlace})
        fs::permissions(path, fs::perms(0644));

    // AsNobody does not chown, so the files stay root's and nobody may only read them.
    EXPECT_TRUE(AsNobody([&] {
        bool refused = true;
        for (const fs::path& path : {rebuilt, inPlace}) {
            const BatchResult result = RunOn(path);
            const bool named =
                result.failures.size() == 1 &&
                result.failures[0].reason == "тег ID3v2 не записан: нет прав доступа";
            if (!named) std::fprintf(stderr, "%s not refused as expected\n", path.c_str());
            refused = refused && named;
        }
        return refused;
    }));
    EXPECT_EQ(ReadBytes(rebuilt), grows);
    EXPECT_EQ(ReadBytes(inPlace), fits);
    for (const fs::path& path : {rebuilt, inPlace}) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The owner stays uid 0, so no file created by nobody was renamed into its place.
        EXPECT_EQ(status.st_uid, 0u);
    }
    EXPECT_FALSE(LeftoverIn(dir.Path()));
}

}  // namespace
}  // namespace kavrena
