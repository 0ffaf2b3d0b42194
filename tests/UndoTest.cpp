#include "transliteration/Undo.h"

#include <gtest/gtest.h>

#include <map>

#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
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

TEST_F(UndoTest, AFileLeftHalfWrittenThroughItsOwnNameIsFinishedBeforeItIsRestored) {
    const fs::path& path = paths_[1];
    const JournalContents run = Run();
    // Killed while copying the new content in through the file's own name: the file is half
    // new, its journal whole.
    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyWrite));
    const std::string journal = ".kavrena-" + std::to_string(file.Id().index) + ".journal";
    file.Close();
    WriteBytes(dir_ / journal, written_[path]);
    WriteBytes(path, written_[path].substr(0, 1000) + original_[path].substr(1000));

    EXPECT_EQ(Undo(run).at(path).outcome, RestoreOutcome::Restored);
    EXPECT_TRUE(ReadBytes(path) == original_[path]);
    EXPECT_FALSE(fs::exists(dir_ / journal));
}

// Another program that keeps to locks writes where the undo is about to.
class WriterInBetween : public WriteObserver {
  public:
    bool BeforeWrite(const PlannedWrite& write) override {
        const std::int64_t at = write.region == FileRegion::Start ? 20 : write.before.size - 100;
        File other;
        if (other.Open(write.path, OpenMode::ReadWriteDenyAll) && other.WriteAt(at, "x"))
            changed.emplace(write.path, at);
        return true;
    }
    void AfterWrite(const PlannedWrite&, bool) override {}
    std::map<fs::path, std::int64_t> changed;
};

TEST_F(UndoTest, WhatAnotherProgramWritesBetweenTheLookAndTheWriteIsKept) {
    const JournalContents run = Run();
    WriterInBetween other;
    const auto reports = Undo(run, &other);
    for (const fs::path& path : paths_) {
        const std::string now = ReadBytes(path);
        const auto change = other.changed.find(path);
        if (change == other.changed.end()) {
            EXPECT_TRUE(now == original_[path]) << path;
            continue;
        }
        EXPECT_EQ(now[static_cast<std::size_t>(change->second)], 'x')
            << path << ": the other program's byte was overwritten";
        EXPECT_EQ(reports.at(path).outcome, RestoreOutcome::Refused) << path;
    }
}

TEST_F(UndoTest, AFileMarkedReadOnlyIsNamedSo) {
    const JournalContents run = Run();
    const fs::path& path = paths_[1];  // rebuilt: its old tag goes back through a new file
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const RestoreReport report = Undo(run).at(path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(report.outcome, RestoreOutcome::Refused);
    EXPECT_NE(report.reason.find("только для чтения"), std::string::npos) << report.reason;
}

TEST_F(UndoTest, AMissingFileIsNamed) {
    const JournalContents run = Run();
    fs::remove(paths_[2]);
    const auto reports = Undo(run);
    EXPECT_EQ(reports.at(paths_[2]).outcome, RestoreOutcome::Refused);
    EXPECT_EQ(reports.at(paths_[2]).reason, "файла больше нет");
}

// A folder with a file written in place, one rebuilt and one without tags, all renamed with
// their folder.
class RenameUndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_ / "Альбом");
        Make("Альбом/Жук.mp3", Cases()[0].bytes);
        Make("Альбом/Щука.mp3", Cases()[1].bytes);
        Make("Альбом/Без тегов.mp3", kAudio);
    }

    void Make(const std::string& name, const std::string& bytes) {
        WriteBytes(dir_ / name, bytes);
        before_[name] = bytes;
    }

    JournalContents Run() {
        JournalWriter journal(dir_ / "journal", {1, "test", dir_.Path().string(), "", false});
        TID3v1 id3v1;
        TID3v2 id3v2;
        RunOptions options;
        options.journal = &journal;
        options.translit = {Scheme::Icao, false};
        options.rename = true;
        options.folders = {dir_ / "Альбом"};
        std::vector<fs::path> files;
        for (const auto& [name, bytes] : before_)
            files.push_back(dir_ / name);
        const BatchResult result =
            TransliterateSelected(Files(files), id3v1, id3v2, {}, {}, options);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(result.renamed, 4);
        EXPECT_TRUE(journal.Finish());
        return *ReadJournal(journal.Path());
    }

    // Every file as it was, under its old name, and nothing else in the folder.
    void ExpectAsBefore() {
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "Альбом")) {
            ++files;
            // Names as they were given, with "/" between folders.
            const std::string name =
                PathText(fs::relative(entry.path(), dir_.Path()).generic_u8string());
            ASSERT_TRUE(before_.contains(name)) << name;
            EXPECT_EQ(ReadBytes(entry.path()), before_[name]) << name;
        }
        EXPECT_EQ(files, before_.size());
    }

    TempDir dir_;
    std::map<std::string, std::string> before_;
};

TEST_F(RenameUndoTest, NamesComeBackWithTheTagsAndTheUndoCanBeUndone) {
    const JournalContents run = Run();
    ASSERT_EQ(run.renames.size(), 4u);
    for (const RenameRecord& rename : run.renames) {
        EXPECT_EQ(rename.renamed, true) << rename.from;
        // A file's rename comes after its tags, in the one sequence of the run's changes.
        for (const WriteRecord& change : run.writes)
            EXPECT_LT(change.path == rename.from ? change.sequence : 0, rename.sequence);
    }
    EXPECT_TRUE(run.renames.back().folder);
    EXPECT_TRUE(fs::exists(dir_ / "Albom" / "Shchuka.mp3"));
    std::map<fs::path, std::string> renamed;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "Albom"))
        renamed[entry.path()] = ReadBytes(entry.path());

    JournalWriter journal(dir_ / "journal", {2, "test", "", "run", false});
    const std::vector<RestoreReport> reports = UndoRun(run, &journal);
    ASSERT_TRUE(journal.Finish());
    ExpectAsBefore();
    for (const RestoreReport& report : reports) {
        EXPECT_NE(report.outcome, RestoreOutcome::Refused) << report.path << report.reason;
    }
    EXPECT_FALSE(fs::exists(dir_ / "Albom"));

    // Undone in turn: the Latin names and the tags the run wrote, the rebuilt file too.
    for (const RestoreReport& report : UndoRun(*ReadJournal(journal.Path()), nullptr)) {
        EXPECT_NE(report.outcome, RestoreOutcome::Refused) << report.path << report.reason;
    }
    for (const auto& [path, bytes] : renamed)
        EXPECT_EQ(ReadBytes(path), bytes) << path;
}

TEST_F(RenameUndoTest, ANameTakenOrGivenToAnotherIsRefusedAndTheRestFoundWhereItIs) {
    const JournalContents run = Run();
    // The folder's old name is taken: it keeps its new one, and its files are looked for
    // there. One file's old name is taken too; another file now has the new name of one.
    fs::create_directory(dir_ / "Альбом");
    WriteBytes(dir_ / "Albom" / u8"Жук.mp3", "someone else's");
    const fs::path other = dir_ / "Albom" / "Bez tegov.mp3";
    WriteBytes(dir_ / "another", "another file");
    fs::rename(dir_ / "another", other);  // made while the first still was: another inode

    std::map<fs::path, RestoreReport> reports;
    for (RestoreReport& report : UndoRun(run, nullptr))
        reports[report.path] = report;
    const auto refused = [&](const fs::path& path, std::string_view reason) {
        ASSERT_TRUE(reports.contains(path)) << path;
        EXPECT_EQ(reports.at(path).outcome, RestoreOutcome::Refused) << path;
        EXPECT_EQ(reports.at(path).reason, reason) << path;
    };
    refused(dir_ / "Albom", "старое имя занято");
    refused(dir_ / "Albom" / "Zhuk.mp3", "старое имя занято");
    refused(other, "под этим именем теперь другой файл");
    // The file whose old name was free has it back, tags and all, in the folder as it is now.
    EXPECT_EQ(ReadBytes(dir_ / "Albom" / u8"Щука.mp3"), before_["Альбом/Щука.mp3"]);
    // The one that kept its new name has its tags back under it.
    EXPECT_EQ(ReadBytes(dir_ / "Albom" / "Zhuk.mp3"), before_["Альбом/Жук.mp3"]);
    EXPECT_EQ(ReadBytes(dir_ / "Albom" / u8"Жук.mp3"), "someone else's");
    EXPECT_EQ(ReadBytes(other), "another file");
}

}  // namespace
}  // namespace kavrena
