/*
 * Tests ReplaceContent, which rewrites a file already opened through File so that it holds a new
 * head followed by the old content from a given offset. It also tests RecoverInterruptedWrites,
 * which tidies a folder after rewrites that did not finish. A rewrite must keep what the old file
 * had, from mode and owner to attributes, flags, further names and holes, and must leave no
 * temporary file behind. A file changed by another program after the open, or opened without write
 * access, is refused and left as it is. Recovery removes only leftovers no process locks, and
 * finishes a half-written file from its journal, but not from a journal of another owner or one
 * that is a link or a second name of another file.
 */
#include "platform/SafeReplace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "TestFiles.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace kavrena::test;

// The old head is cut off and a longer one put in front of the rest.
constexpr std::int64_t kKeepFrom = 8;
// The new head is one byte longer than the eight bytes cut off, so kOld's 3012 bytes become 3013
// after a replace.
constexpr std::string_view kHead = "NEW HEAD!";
const std::string kOld = "OLD HEAD" + std::string(3000, 'a') + "tail";
// Long enough for a coarse file system clock to tick between our open and another's write.
constexpr auto kClockTick = std::chrono::milliseconds(30);

// The content a successful replace must leave: kHead, then everything of old from byte 8 on.
std::string Replaced(const std::string& old) {
    return std::string(kHead) + old.substr(kKeepFrom);
}

// Opened read-write with others shut out, as ReplaceContent takes it; if the open fails, no
// replace is tried.
bool Replace(const fs::path& path) {
    File file;
    return file.Open(path, OpenMode::ReadWriteDenyAll) &&
           ReplaceContent(file, path, kHead, kKeepFrom);
}

// A failed stat leaves the zero-filled status, so a missing file reads as inode 0.
struct stat StatusOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

// A 256-byte buffer is ample for the values here; a missing attribute, or one longer than the
// buffer, makes getxattr return -1 and gives nullopt.
std::optional<std::string> Attribute(const fs::path& path, const char* name) {
    std::string value(256, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// An access list as the system stores it: a version, then (tag, permissions, id) entries.
std::string AccessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    auto little = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string list;
    little(list, 2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        little(list, tag, 2);
        little(list, permissions, 2);
        little(list, id, 4);
    }
    return list;
}

constexpr std::uint32_t kNoId = 0xFFFFFFFF;
// The user id that the named entry is for.
constexpr std::uint32_t kDaemon = 1;
// The owner and a named user may write; the mask lets the group only read.
const std::string kNarrowMask = AccessList(
    {{0x01, 6, kNoId}, {0x02, 6, kDaemon}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});

// Gives -1 when the file cannot be opened or the flags cannot be read.
int FlagsOf(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    int flags = -1;
    if (descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    ::close(descriptor);
    return flags;
}

bool SetFlags(const fs::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    const bool set = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(descriptor);
    return set;
}

// give prepares the file, check looks at the result after the replace, and sameInode says whether
// the rebuilt file must keep the inode it had.
struct KeptCase {
    const char* name;
    // Gives the file what is to be kept; a reason to skip when this system cannot.
    std::function<std::optional<std::string>(const fs::path&)> give;
    std::function<void(const fs::path&, const char*)> check;
    bool sameInode;  // written through the file itself
};

TEST(SafeReplace, ARebuiltFileKeepsWhatTheOldOneHad) {
    TempDir dir;
    const fs::path other = dir / "other name.mp3";
    const KeptCase cases[] = {
        {"mode with set-group-id",
         [](const fs::path& path) -> std::optional<std::string> {
             // The set-group-id bit along with owner read-write and group read.
             fs::permissions(path, fs::perms(02640));
             return std::nullopt;
         },
         [](const fs::path& path, const char* name) {
             EXPECT_EQ(StatusOf(path).st_mode & 07777, 02640u) << name;
         },
         false},
        {"owner and group",
         [](const fs::path& path) -> std::optional<std::string> {
             // Giving a file to another user needs root.
             if (::geteuid() != 0) return "only root may give a file away";
             EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
             return std::nullopt;
         },
         [](const fs::path& path, const char* name) {
             EXPECT_EQ(StatusOf(path).st_uid, kNobody) << name;
             EXPECT_EQ(StatusOf(path).st_gid, kNobody) << name;
         },
         false},
        {"extended attribute",
         [](const fs::path& path) -> std::optional<std::string> {
             if (::setxattr(path.c_str(), "user.kavrena", "kept", 4, 0) != 0)
                 return "no user attributes here";
             return std::nullopt;
         },
         [](const fs::path& path, const char* name) {
             EXPECT_EQ(Attribute(path, "user.kavrena"), "kept") << name;
         },
         false},
        {"access list whose mask is narrower than a named user's entry",
         [](const fs::path& path) -> std::optional<std::string> {
             if (::setxattr(path.c_str(), "system.posix_acl_access", kNarrowMask.data(),
                            kNarrowMask.size(), 0) != 0) {
                 return "no access lists here";
             }
             return std::nullopt;
         },
         [](const fs::path& path, const char* name) {
             EXPECT_EQ(Attribute(path, "system.posix_acl_access"), kNarrowMask) << name;
             // With an access list the mode's group bits show the mask, so they must stay at read
             // (4) and not rise to the named user's read-write.
             EXPECT_EQ(StatusOf(path).st_mode & 0070, 0040u) << name << ": the group gained";
         },
         false},
        {"file flag 'no dump'",
         [](const fs::path& path) -> std::optional<std::string> {
             const int flags = FlagsOf(path);
             // The flag is read back after setting; a failure at any step skips the case.
             if (flags < 0 || !SetFlags(path, flags | FS_NODUMP_FL) ||
                 (FlagsOf(path) & FS_NODUMP_FL) == 0) {
                 return "no file flags here";
             }
             return std::nullopt;
         },
         [](const fs::path& path, const char* name) {
             EXPECT_NE(FlagsOf(path) & FS_NODUMP_FL, 0) << name;
         },
         false},
        {"a second name",
         [&](const fs::path& path) -> std::optional<std::string> {
             // A second name of the same file: only a write in place keeps both names on the new
             // content, which is why this case expects the same inode.
             fs::create_hard_link(path, other);
             return std::nullopt;
         },
         [&](const fs::path& path, const char* name) {
             EXPECT_EQ(StatusOf(other).st_ino, StatusOf(path).st_ino) << name;
             EXPECT_EQ(ReadBytes(other), ReadBytes(path)) << name;
         },
         true},
        {"a hole of a megabyte",
         [](const fs::path& path) -> std::optional<std::string> {
             // Resizing to 1 MiB leaves a hole before the appended text; if more than half a
             // megabyte is already allocated, the file system keeps no hole and the case is
             // skipped. After the replace, allocation must stay below that half megabyte.
             fs::resize_file(path, 1 << 20);
             std::ofstream(path, std::ios::app | std::ios::binary) << "after the hole";
             if (StatusOf(path).st_blocks * 512 > (1 << 19)) return "no holes here";
             return std::nullopt;
         },
         [](const fs::path& path, const char* name) {
             EXPECT_LT(StatusOf(path).st_blocks * 512, 1 << 19) << name;
         },
         false},
    };
    for (const KeptCase& c : cases) {
        const fs::path path = dir / "song.mp3";
        WriteBytes(path, kOld);
        if (const std::optional<std::string> skip = c.give(path)) {
            std::cout << "[ skipped  ] " << c.name << ": " << *skip << '\n';
            fs::remove(path);
            continue;
        }
        // Read after give, since a case may change the content, as the hole does.
        const std::string before = ReadBytes(path);
        const ino_t inode = StatusOf(path).st_ino;
        ASSERT_TRUE(Replace(path)) << c.name;
        EXPECT_EQ(ReadBytes(path), Replaced(before)) << c.name;
        // Every case but the second name expects a new inode; that one expects the old.
        EXPECT_EQ(StatusOf(path).st_ino == inode, c.sameInode) << c.name;
        c.check(path, c.name);
        // No temporary or journal file may stay in the folder.
        EXPECT_FALSE(LeftoverIn(dir.Path())) << c.name;
        fs::remove(path);
        // Removing a name that is not there just returns false, so every round can remove both.
        fs::remove(other);
    }
}

TEST(SafeReplace, AFileOfAnotherOwnerIsWrittenThroughItselfAndStaysHis) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    TempDir dir;
    // The folder is opened to everyone so that nobody may work in it too.
    fs::permissions(dir.Path(), fs::perms::all);
    const fs::path path = dir / "shared.mp3";
    WriteBytes(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), 0, kNobody), 0);
    // Nobody may write the file through its group but does not own it; the content must go through
    // the file itself, so the inode and the owner root stay.
    fs::permissions(path, fs::perms(0664));  // the group may write
    const ino_t inode = StatusOf(path).st_ino;

    EXPECT_TRUE(AsNobody([&] { return Replace(path); }));
    EXPECT_EQ(ReadBytes(path), Replaced(kOld));
    EXPECT_EQ(StatusOf(path).st_ino, inode);
    EXPECT_EQ(StatusOf(path).st_uid, 0u);
    EXPECT_FALSE(LeftoverIn(dir.Path()));
}

// One way another program may change the file between the open and the replace.
struct ChangeCase {
    const char* name;
    std::function<void(const fs::path&)> change;
};

TEST(SafeReplace, NothingIsPutInPlaceOfAFileAnotherProgramChangedAfterItWasOpened) {
    TempDir dir;
    const ChangeCase cases[] = {
        {"appended to",
         [](const fs::path& path) {
             std::ofstream(path, std::ios::app | std::ios::binary) << "appended";
         }},
        {"overwritten, same length",
         [](const fs::path& path) {
             // The length stays as it was, so the wait makes this write fall on a later clock tick
             // than the open.
             std::this_thread::sleep_for(kClockTick);
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(100);
             file << 'X';
         }},
        {"cut", [](const fs::path& path) { fs::resize_file(path, 100); }},
        {"replaced by another file",
         [&](const fs::path& path) {
             WriteBytes(dir / "new", "another program's file");
             fs::rename(dir / "new", path);
         }},
        {"moved away", [&](const fs::path& path) { fs::rename(path, dir / "moved"); }},
        {"removed", [](const fs::path& path) { fs::remove(path); }},
    };
    // Each change is tried on a file with one name and on one with a second name, since the first
    // test expects those to be rewritten in different ways.
    for (bool secondName : {false, true}) {
        for (const ChangeCase& c : cases) {
            const fs::path path = dir / "song.mp3";
            WriteBytes(path, kOld);
            if (secondName) fs::create_hard_link(path, dir / "second");
            File file;
            ASSERT_TRUE(file.Open(path, OpenMode::ReadWriteDenyAll));
            c.change(path);
            // What is at the path after the change, to show that the failed replace touched
            // nothing.
            const bool there = fs::exists(path);
            const std::string left = there ? ReadBytes(path) : "";
            EXPECT_FALSE(ReplaceContent(file, path, kHead, kKeepFrom)) << c.name << secondName;
            // The open file must report that it was changed, not some other error.
            EXPECT_EQ(file.Error(), FileError::Changed) << c.name << secondName;
            EXPECT_EQ(fs::exists(path), there) << c.name << secondName;
            if (there) {
                EXPECT_EQ(ReadBytes(path), left) << c.name << secondName;
            }
            EXPECT_FALSE(LeftoverIn(dir.Path())) << c.name << secondName;
            // Closed before its names are removed for the next round; each of the three names may
            // or may not exist, and a missing one is ignored.
            file.Close();
            for (const char* name : {"song.mp3", "second", "moved"})
                fs::remove(dir / name);
        }
    }
}

TEST(SafeReplace, AReadOnlyOrUnwritableOpenIsRefusedUntouched) {
    TempDir dir;
    const fs::path path = dir / "song.mp3";
    WriteBytes(path, kOld);
    File file;
    // Open for reading only, with others kept from writing; the replace must refuse and write
    // nothing.
    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyWrite));
    EXPECT_FALSE(ReplaceContent(file, path, kHead, kKeepFrom));
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_FALSE(LeftoverIn(dir.Path()));
}

// Journals are named by the inode number of the file they finish, so the name must be taken while
// the file exists.
std::string Journal(const fs::path& file) {
    return ".kavrena-" + std::to_string(StatusOf(file).st_ino) + ".journal";
}

TEST(SafeReplace, ALaterRunRemovesOnlyTheLeftoversNoProcessHolds) {
    TempDir dir;
    // Three leftovers alike in form: the first is held by no one, the other two are locked by
    // other processes, one with flock and one with a record lock, and both must survive.
    const char* unheld = ".kavrena-abcdefghij01.tmp";
    const char* flocked = ".kavrena-abcdefghij02.tmp";
    const char* recordLocked = ".kavrena-abcdefghij03.tmp";
    // Names that differ from a leftover's in suffix, middle or journal index, or are the user's
    // own files; none may be removed.
    const char* notOurs[] = {"song.mp3~", ".kavrena-notes.tmp", ".kavrena-abcdefghij04.txt",
                             ".kavrena-12x.journal", "song.mp3"};
    for (const char* name : {unheld, flocked, recordLocked})
        WriteBytes(dir / name, "left");
    for (const char* name : notOurs)
        WriteBytes(dir / name, "mine");
    LockingProcess flock(dir / flocked, LockKind::FlockExclusive);
    LockingProcess record(dir / recordLocked, LockKind::RecordWrite);
    ASSERT_TRUE(flock.Held() && record.Held());

    RecoverInterruptedWrites(dir.Path());
    EXPECT_FALSE(fs::exists(dir / unheld));
    EXPECT_EQ(ReadBytes(dir / flocked), "left");
    EXPECT_EQ(ReadBytes(dir / recordLocked), "left");
    for (const char* name : notOurs)
        EXPECT_EQ(ReadBytes(dir / name), "mine") << name;
}

TEST(SafeReplace, AFileLeftHalfWrittenIsFinishedFromItsJournal) {
    TempDir dir;
    const fs::path path = dir / "song.mp3";
    // Killed halfway: the first 1500 bytes are already new, the rest is still old.
    WriteBytes(path, Replaced(kOld).substr(0, 1500) + kOld.substr(1500));  // killed halfway
    // The second name shows that finishing writes into the same file rather than putting a new one
    // in its place.
    fs::create_hard_link(path, dir / "second");
    // The journal holds the whole new content under the name taken from the file's inode.
    const fs::path journal = dir / Journal(path);
    WriteBytes(journal, Replaced(kOld));

    {
        // A journal locked by a running writer belongs to a rewrite still going on, so recovery
        // leaves it and the file.
        LockingProcess writer(journal, LockKind::FlockExclusive);  // its run still goes on
        ASSERT_TRUE(writer.Held());
        RecoverInterruptedWrites(dir.Path());
        EXPECT_TRUE(fs::exists(journal));
    }
    RecoverInterruptedWrites(dir.Path());
    EXPECT_EQ(ReadBytes(path), Replaced(kOld));
    EXPECT_EQ(ReadBytes(dir / "second"), Replaced(kOld));
    EXPECT_FALSE(LeftoverIn(dir.Path()));

    // A journal whose index matches no file in the folder is removed as a leftover.
    WriteBytes(dir / ".kavrena-1.journal", "no file of this folder has this index");
    RecoverInterruptedWrites(dir.Path());
    EXPECT_FALSE(LeftoverIn(dir.Path()));
}

TEST(SafeReplace, AJournalSomeoneElseLeftIsNeverCopiedIntoAFileNotHis) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    TempDir dir;
    const fs::path path = dir / "root's.mp3";
    WriteBytes(path, kOld);
    const fs::path journal = dir / Journal(path);
    WriteBytes(journal, "a stranger's content");
    // The journal now belongs to another user than the file, so its content must not be written
    // into the file.
    ASSERT_EQ(::chown(journal.c_str(), kNobody, kNobody), 0);

    RecoverInterruptedWrites(dir.Path());
    EXPECT_EQ(ReadBytes(path), kOld);

    // Once file and journal have the same owner, recovery finishes the file from it and removes
    // the journal.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);  // now it is his own file
    RecoverInterruptedWrites(dir.Path());
    EXPECT_EQ(ReadBytes(path), "a stranger's content");
    EXPECT_FALSE(LeftoverIn(dir.Path()));
}

TEST(SafeReplace, AJournalThatIsALinkToAnotherFileIsNeverCopied) {
    TempDir dir;
    const fs::path path = dir / "song.mp3";
    WriteBytes(path, kOld);
    WriteBytes(dir / "secret", "someone's secret");
    // A journal that is a symbolic link to another file must not be followed.
    fs::create_symlink(dir / "secret", dir / Journal(path));
    RecoverInterruptedWrites(dir.Path());
    EXPECT_EQ(ReadBytes(path), kOld);

    // The file's inode has not changed, so this names the same journal again.
    fs::remove(dir / Journal(path));
    // A second name of someone else's file under the journal's name is refused too.
    fs::create_hard_link(dir / "secret", dir / Journal(path));  // a second name of it
    RecoverInterruptedWrites(dir.Path());
    EXPECT_EQ(ReadBytes(path), kOld);
}

}  // namespace
}  // namespace kavrena
