#include "transliteration/Undo.h"

#include <gtest/gtest.h>

#include <map>

#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "transliteration/BatchRun.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace kavrena::test;

const std::string kRussian = Utf8ToCp1251("Щедрый вечер");
const std::string kAudio = Audio(900);

std::string LyricsBlock(const std::string& fields) {
    const std::string body = "LYRICSBEGIN" + fields;
    char size[8];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    return body + size + "LYRICS200";
}

struct UndoCase {
    const char* name;
    std::string bytes;
};

// In place, rebuilt, ID3v1 alone, and a Lyrics3 block the store drops.
std::vector<UndoCase> Cases() {
    return {
        {"in-place.mp3",
         Tag(3, FrameV23("TIT2", Latin(kRussian)), 200) + kAudio + RecordWithTitle(kRussian)},
        {"rebuilt.mp3", Tag(3, FrameV23("TIT2", Latin(kRussian))) + kAudio +
                            LyricsBlock("IND00002"
                                        "10LYR00005" +
                                        Utf8ToCp1251("слова")) +
                            RecordWithTitle(kRussian)},
        {"record-only.mp3", kAudio + RecordWithTitle(kRussian)},
        {"image-only-block.mp3",
         kAudio + LyricsBlock("IND0000200IMG00004x.jpg") + RecordWithTitle(kRussian)},
    };
}

class Files : public FileListSource {
  public:
    explicit Files(std::vector<fs::path> paths) : paths_(std::move(paths)) {}
    int ItemCount() const override { return static_cast<int>(paths_.size()); }
    bool IsSelected(int) const override { return true; }
    fs::path ItemText(int index) const override { return paths_[static_cast<std::size_t>(index)]; }
    fs::path Folder() const override { return {}; }

  private:
    std::vector<fs::path> paths_;
};

class UndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const UndoCase& c : Cases()) {
            const fs::path path = dir_ / c.name;
            WriteBytes(path, c.bytes);
            original_[path] = c.bytes;
            paths_.push_back(path);
        }
    }

    // Runs the batch over every file with a journal, and reads the journal back.
    JournalContents Run() {
        JournalWriter journal(dir_ / "journal", {1, "test", dir_.Path().string(), "", false});
        TID3v1 id3v1;
        TID3v2 id3v2;
        RunOptions options;
        options.journal = &journal;
        const BatchResult result =
            TransliterateSelected(Files(paths_), id3v1, id3v2, {}, {}, options);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_TRUE(journal.Finish());
        for (const fs::path& path : paths_) {
            written_[path] = ReadBytes(path);
            EXPECT_NE(written_[path], original_[path]) << path;
        }
        return *ReadJournal(journal.Path());
    }

    std::map<fs::path, RestoreReport> Undo(const JournalContents& run,
                                           WriteObserver* journal = nullptr) {
        std::map<fs::path, RestoreReport> reports;
        for (RestoreReport& report : UndoRun(run, journal))
            reports[report.path] = report;
        return reports;
    }

    TempDir dir_;
    std::vector<fs::path> paths_;
    std::map<fs::path, std::string> original_;
    std::map<fs::path, std::string> written_;
};

TEST_F(UndoTest, EveryFileComesBackByteForByte) {
    const JournalContents run = Run();
    const auto reports = Undo(run);
    for (const fs::path& path : paths_) {
        EXPECT_EQ(ReadBytes(path), original_[path]) << path;
        EXPECT_EQ(reports.at(path).outcome, RestoreOutcome::Restored) << path;
    }
    // A second undo finds every file as it was before the run.
    for (const auto& [path, report] : Undo(run))
        EXPECT_EQ(report.outcome, RestoreOutcome::AlreadyAsBefore) << path;
}

TEST_F(UndoTest, AChangeWhoseOutcomeWasNeverRecordedIsStillUndoneByItsBytes) {
    JournalContents run = Run();
    for (WriteRecord& change : run.writes) {  // killed between the write and its record
        change.written.reset();
        change.after.reset();
    }
    Undo(run);
    for (const fs::path& path : paths_)
        EXPECT_EQ(ReadBytes(path), original_[path]) << path;
}

TEST_F(UndoTest, AChangeNeverMadeLeavesTheFileAlone) {
    const JournalContents run = Run();
    for (const fs::path& path : paths_)  // as if killed before the first byte was written
        WriteBytes(path, original_[path]);
    for (const auto& [path, report] : Undo(run)) {
        EXPECT_EQ(report.outcome, RestoreOutcome::AlreadyAsBefore) << path;
        EXPECT_EQ(ReadBytes(path), original_[path]);
    }
}

TEST_F(UndoTest, TagsChangedSinceAreRefusedAndTheFileLeftWhole) {
    const JournalContents run = Run();
    const fs::path& retagged = paths_[0];
    std::string bytes = written_[retagged];
    bytes[bytes.size() - 100] ^= 0x20;  // one letter of the ID3v1 title
    WriteBytes(retagged, bytes);
    const auto reports = Undo(run);
    EXPECT_EQ(reports.at(retagged).outcome, RestoreOutcome::Refused);
    EXPECT_NE(reports.at(retagged).reason.find("теги изменились"), std::string::npos);
    // Not even the start: the older change is not undone under a newer one refused.
    EXPECT_EQ(ReadBytes(retagged), bytes);
    EXPECT_EQ(ReadBytes(paths_[1]), original_[paths_[1]]);
}

TEST_F(UndoTest, AByteChangedInThePaddingIsAChangeToo) {
    const JournalContents run = Run();
    const fs::path& path = paths_[1];  // rebuilt: its new tag is mostly zero padding
    std::string bytes = written_[path];
    ASSERT_EQ(bytes[3000], '\0');
    bytes[3000] = 'x';
    WriteBytes(path, bytes);
    EXPECT_EQ(Undo(run).at(path).outcome, RestoreOutcome::Refused);
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST_F(UndoTest, AnotherFileUnderTheSameNameIsRefused) {
    const JournalContents run = Run();
    const fs::path& path = paths_[0];
    const fs::path copy = dir_ / "copy";
    fs::copy_file(path, copy);
    fs::rename(copy, path);  // the very bytes the run wrote, but another file
    const auto reports = Undo(run);
    EXPECT_EQ(reports.at(path).outcome, RestoreOutcome::Refused);
    EXPECT_NE(reports.at(path).reason.find("другой файл"), std::string::npos);
    EXPECT_EQ(ReadBytes(path), written_[path]);
}

TEST_F(UndoTest, AnUndoIsJournaledAndCanBeUndoneInTurn) {
    const JournalContents run = Run();
    JournalWriter journal(dir_ / "journal", {2, "test", "", "run", false});
    Undo(run, &journal);
    ASSERT_TRUE(journal.Finish());
    const auto undo = ReadJournal(journal.Path());
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->header.undoes, "run");
    Undo(*undo);
    for (const fs::path& path : paths_)
        EXPECT_EQ(ReadBytes(path), written_[path]) << path;
}

TEST_F(UndoTest, AMissingFileIsNamed) {
    const JournalContents run = Run();
    fs::remove(paths_[2]);
    const auto reports = Undo(run);
    EXPECT_EQ(reports.at(paths_[2]).outcome, RestoreOutcome::Refused);
    EXPECT_EQ(reports.at(paths_[2]).reason, "файла больше нет");
}

}  // namespace
}  // namespace kavrena
