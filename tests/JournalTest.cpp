/*
 * Checks the undo journal end to end: a JournalWriter is told before and after each planned
 * change, ReadJournal reads the records back, ListRuns summarises every run in a folder,
 * LastUndoableRun picks the run to undo, and PruneRuns trims old runs to a byte budget. A writer
 * is made with a header, then BeforeWrite must succeed before a file is touched, AfterWrite
 * follows it, and Finish closes the run. Start opens a run that changes nothing. The fixture's
 * WriteRun makes a two-change run that several tests read back, cut short or corrupt. SHA-256 is
 * checked on its own first, since the journal stores digests of new bytes.
 */
#include "journal/Journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "TestFiles.h"
#include "journal/Sha256.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kavrena::test;

// One input and the lowercase hex digest that HexOf must produce for it.
struct DigestCase {
    std::string input;
    std::string_view hex;
};

TEST(Sha256, GivesThePublishedDigests) {
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 and 56 bytes: the length fits in the last block, or needs one more.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
    };
    // The failure message streams the input's size rather than the input, since one input is a
    // million bytes long.
    for (const DigestCase& c : cases)
        EXPECT_EQ(HexOf(Sha256(c.input)), c.hex) << c.input.size();
}

// Each test gets its own TempDir; journals go into a subfolder of it, so a test can check whether
// that folder was ever made.
class JournalTest : public ::testing::Test {
  protected:
    fs::path folder() const { return dir_ / "journal"; }

    // A run that changes two files: the start of one, the end of the other.
    fs::path WriteRun(const RunHeader& header, bool finish = true,
                      std::int64_t* sizeAfterFirst = nullptr) {
        // A writer on its own makes nothing on disk: Finish alone leaves no folder, while a
        // blocked folder makes the first BeforeWrite fail.
        JournalWriter journal(folder(), header);
        // The old tag is 6 bytes and the new one 7, and a.mp3 starts as "ID3oldaudio", 11 bytes;
        // the record's sizeAfter of 12 is 11 - 6 + 7, the planned size, since the new tag is never
        // actually written here.
        const std::string oldTag = "ID3old", newTag = "ID3new!";
        WriteBytes(dir_ / "a.mp3", oldTag + "audio");
        // The fields are path, identity, region, old bytes, new bytes and a flag that reads back
        // as rebuild.
        const PlannedWrite first{
            dir_ / "a.mp3", IdentityOf(dir_ / "a.mp3"), FileRegion::Start, oldTag, newTag, true};
        EXPECT_TRUE(journal.BeforeWrite(first));
        journal.AfterWrite(first, true);
        // The cut test expects this size to end just after the first change's record, with the
        // word that it was written lying behind it.
        if (sizeAfterFirst)
            *sizeAfterFirst = static_cast<std::int64_t>(fs::file_size(journal.Path()));
        // b.mp3 is never created and its identity is made up; the middle value reads back as the
        // inode. No AfterWrite follows, as if the process died mid-write.
        const PlannedWrite second{dir_ / "b.mp3", {7, 8, 300}, FileRegion::End,
                                  "TAGold",       "TAGnew",    false};
        EXPECT_TRUE(journal.BeforeWrite(second));
        // With finish false the run has no end record and reads back unfinished.
        if (finish) {
            EXPECT_TRUE(journal.Finish());
        }
        return journal.Path();
    }
    TempDir dir_;
};

TEST_F(JournalTest, ARunReadsBackAsItWasWritten) {
    // The header's fields are the time in seconds, a version, the folder, the name of a run being
    // undone (empty here) and keepFrames.
    const fs::path path = WriteRun({1700000000, "1.0", "/music", "", true});
    const std::optional<JournalContents> run = ReadJournal(path);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->finished);
    EXPECT_FALSE(run->damagedTail);
    EXPECT_EQ(run->header.folder, "/music");
    EXPECT_TRUE(run->header.keepFrames);
    ASSERT_EQ(run->writes.size(), 2u);
    const WriteRecord& first = run->writes[0];
    EXPECT_EQ(first.path, dir_ / "a.mp3");
    EXPECT_EQ(first.oldBytes, "ID3old");
    EXPECT_EQ(first.newLength, 7);
    EXPECT_EQ(first.newHash, Sha256("ID3new!"));
    // The s literal keeps both NUL bytes; a plain char literal would stop at the first. A tag with
    // two trailing zero bytes must digest the same as the bare tag.
    EXPECT_EQ(DigestOfSized("ID3new!\0\0"s), Sha256("ID3new!"));
    EXPECT_EQ(first.sizeAfter, 12);
    EXPECT_TRUE(first.rebuild);
    // Both are present only because AfterWrite reported success for the first change.
    ASSERT_TRUE(first.written && first.after);
    EXPECT_TRUE(first.after->SameFile(IdentityOf(dir_ / "a.mp3")));
    const WriteRecord& second = run->writes[1];
    EXPECT_EQ(second.region, FileRegion::End);
    EXPECT_EQ(second.before.inode, 8u);
    EXPECT_FALSE(second.written);  // no word after it: as a kill would leave it
}

// Two changes to one file, start and end, count as one file in the summary, and bytes is the
// journal file's size on disk.
TEST_F(JournalTest, TheHistoryCountsFilesNotChanges) {
    JournalWriter journal(folder(), {1, "1.0", "/music", "", false});
    WriteBytes(dir_ / "a.mp3", "ID3oldTAGold");
    for (FileRegion region : {FileRegion::Start, FileRegion::End}) {
        const PlannedWrite write{dir_ / "a.mp3", IdentityOf(dir_ / "a.mp3"), region, "old", "new",
                                 false};
        ASSERT_TRUE(journal.BeforeWrite(write));
        journal.AfterWrite(write, true);
    }
    ASSERT_TRUE(journal.Finish());
    const std::vector<RunSummary> runs = ListRuns(folder());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files, 1u);
    EXPECT_EQ(runs[0].bytes, static_cast<std::int64_t>(fs::file_size(journal.Path())));
}

TEST_F(JournalTest, ARecordCutShortAnywhereIsLeftOutAndTheRestKept) {
    // Filled by WriteRun with the journal's size right after the first change.
    std::int64_t boundary = 0;
    const fs::path path = WriteRun({1, "1.0", "", "", false}, false, &boundary);
    const std::string whole = ReadBytes(path);
    ASSERT_EQ(ReadJournal(path)->writes.size(), 2u);
    // Behind the first change come the word that it was written and the second change; a
    // cut anywhere but between two records is damage.
    std::vector<std::size_t> clean;
    // Every prefix from that size up to the whole file is tried; each must still read, keeping the
    // first change and dropping whatever follows it.
    for (auto cut = static_cast<std::size_t>(boundary); cut < whole.size(); ++cut) {
        WriteBytes(path, whole.substr(0, cut));
        const auto run = ReadJournal(path);
        ASSERT_TRUE(run) << cut;
        EXPECT_EQ(run->writes.size(), 1u) << cut;
        if (!run->damagedTail) clean.push_back(cut);
        // Exactly two cuts are clean: the boundary itself and the end of the written word; from
        // the second one on the first change reads as written.
        EXPECT_EQ(run->writes[0].written.has_value(), clean.size() == 2) << cut;
    }
    ASSERT_EQ(clean.size(), 2u);
    EXPECT_EQ(clean[0], static_cast<std::size_t>(boundary));
}

// Changing one byte inside the second change's old bytes breaks that record's CRC, so reading
// stops before it: one write is kept, the tail is marked damaged, and the end record after it is
// never reached.
TEST_F(JournalTest, ABrokenChecksumEndsTheRecordsThere) {
    const fs::path path = WriteRun({1, "1.0", "", "", false});
    std::string bytes = ReadBytes(path);
    const std::size_t at = bytes.find("TAGold");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    WriteBytes(path, bytes);
    const auto run = ReadJournal(path);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->damagedTail);
    EXPECT_EQ(run->writes.size(), 1u);
    EXPECT_FALSE(run->finished);
}

// A record a later version might add: another kind, and a field no reader knows.
std::string Record(std::uint8_t kind, const std::string& fields) {
    // The payload is the kind byte followed by the fields.
    const std::string payload = std::string(1, static_cast<char>(kind)) + fields;
    // zlib's crc32 started from 0 gives the plain CRC-32 of the payload.
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    std::string out;
    // The length comes first, then the CRC, each as four bytes, lowest byte first.
    for (std::uint32_t value : {static_cast<std::uint32_t>(payload.size()), crc}) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out + payload;
}

// WriteRun already finished the run; both records are appended after its end. The reader must list
// the unknown kind, accept the end record despite its extra field, and report no damage.
TEST_F(JournalTest, UnknownKindsAreReportedAndUnknownFieldsSkipped) {
    const fs::path path = WriteRun({1, "1.0", "", "", false});
    std::string bytes = ReadBytes(path);
    bytes += Record(9, "\x63\x02\x00\x00\x00hi"s);                         // a kind of its own
    bytes += Record(4, "\x63\x01\x00\x00\x00x\x16\x01\x00\x00\x00\x02"s);  // End, a new field
    WriteBytes(path, bytes);
    const auto run = ReadJournal(path);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->damagedTail);
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->unknownKinds, std::vector<std::uint8_t>{9});
}

// A run with no changes gets no name, and not even the journal folder is created.
TEST_F(JournalTest, ARunThatChangesNothingLeavesNoJournal) {
    JournalWriter journal(folder(), {1, "1.0", "", "", false});
    EXPECT_TRUE(journal.Finish());
    EXPECT_TRUE(journal.RunName().empty());
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(JournalTest, AJournalThatCannotBeMadeRefusesTheWrite) {
    // A plain file takes the folder's place, so the writer's folder beneath it cannot be made.
    WriteBytes(dir_ / "journal", "a file where the folder should be");
    JournalWriter journal(dir_ / "journal" / "runs", {1, "1.0", "", "", false});
    const PlannedWrite write{dir_ / "a.mp3", {}, FileRegion::Start, "old", "new", false};
    // BeforeWrite returns false so the change is not made, and WhyRefused gives a reason.
    EXPECT_FALSE(journal.BeforeWrite(write));
    EXPECT_FALSE(journal.WhyRefused().empty());
}

TEST_F(JournalTest, RunsListOldestFirstAndTheLastUndoableSkipsUndosAndUndone) {
    JournalWriter first(folder(), {100, "1.0", "/a", "", false});
    ASSERT_TRUE(first.Start() && first.Finish());
    // Both runs start in second 100, so the second name gets the "-02" suffix.
    JournalWriter second(folder(), {100, "1.0", "/b", "", false});  // the same second
    ASSERT_TRUE(second.Start() && second.Finish());
    EXPECT_EQ(second.RunName(), first.RunName() + "-02");
    // This undo run names the second run in its header, which ListRuns turns into
    // runs[1].undoneBy.
    JournalWriter undo(folder(), {200, "1.0", "/b", second.RunName(), false});
    ASSERT_TRUE(undo.Start() && undo.Finish());

    const std::vector<RunSummary> runs = ListRuns(folder());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].files, 0u);
    EXPECT_EQ(runs[0].header.folder, "/a");
    EXPECT_EQ(runs[1].undoneBy, std::vector<std::string>{undo.RunName()});
    // The newest run is an undo and the one before it is already undone, so both are skipped and
    // the first run is chosen.
    const std::optional<RunSummary> last = LastUndoableRun(runs);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, first.RunName());
}

TEST_F(JournalTest, AnUndoKilledHalfwayLeavesItsRunStillToUndo) {
    JournalWriter run(folder(), {100, "1.0", "/a", "", false});
    ASSERT_TRUE(run.Start() && run.Finish());
    {
        JournalWriter undo(folder(), {200, "1.0", "/a", run.RunName(), false});
        // The writer goes out of scope without Finish, as a killed undo would.
        ASSERT_TRUE(undo.Start());  // and never finished
    }
    const std::vector<RunSummary> runs = ListRuns(folder());
    ASSERT_EQ(runs.size(), 2u);
    // An unfinished undo marks nothing as undone and is itself not chosen.
    EXPECT_TRUE(runs[0].undoneBy.empty());
    const std::optional<RunSummary> last = LastUndoableRun(runs);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, run.RunName());
}

TEST_F(JournalTest, PruningRemovesTheOldestFirstAndNeverTheRunJustMadeOrOneInProgress) {
    std::vector<std::string> names;
    for (int second = 1; second <= 4; ++second) {
        JournalWriter run(folder(), {second * 1000, "1.0", "", "", false});
        ASSERT_TRUE(run.Start() && run.Finish());
        names.push_back(run.RunName());
    }
    JournalWriter busy(folder(), {5000, "1.0", "", "", false});
    ASSERT_TRUE(busy.Start());  // held open, as a run that is still going
    // All four finished runs are built the same way, so the first one's size stands for each.
    const std::int64_t one =
        static_cast<std::int64_t>(fs::file_size(JournalPath(folder(), names[0])));

    // The budget is two and a half runs; names[3] is protected by name and busy is still held
    // open. Runs go oldest first until what is left fits, and with busy counted in that takes
    // three.
    const PruneResult pruned = PruneRuns(folder(), 2 * one + one / 2, names[3]);
    EXPECT_EQ(pruned.removed, 3);
    EXPECT_FALSE(fs::exists(JournalPath(folder(), names[0])));
    EXPECT_FALSE(fs::exists(JournalPath(folder(), names[2])));
    EXPECT_TRUE(fs::exists(JournalPath(folder(), names[3])));
    EXPECT_TRUE(fs::exists(busy.Path()));
    // left counts every byte still in the folder: names[3] and the busy run.
    EXPECT_EQ(pruned.left, one + static_cast<std::int64_t>(fs::file_size(busy.Path())));
}

}  // namespace
}  // namespace kavrena
