/*
 * Exercises TransliterateSelected end to end on real files in a temporary folder. A fake list
 * supplies names and selection, TagBuilder helpers build ID3v2 tags, audio and ID3v1 records as
 * bytes, and the fixture records every message and per-file report the run hands to its callbacks.
 * Tests then compare the bytes on disk, read the tags back with TID3v1 and TID3v2, and check the
 * BatchResult counts, the failure reasons and the closing message. Options cover stopping,
 * schemes, renaming files and folders, and dry runs that must leave every byte alone.
 */
#include "transliteration/BatchRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TagBuilder.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kavrena::test;

// A list entry: its name relative to the list's folder, and whether it is selected.
struct Item {
    std::string name;
    bool selected;
};

// Stands in for the window's file list: the run sees only the count, the selection, the item text
// and the folder. Indexes go through at(), so asking past the end throws.
class FakeList : public FileListSource {
  public:
    FakeList(fs::path folder, std::vector<Item> items)
        : folder_(std::move(folder)), items_(std::move(items)) {}
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    bool IsSelected(int index) const override { return items_.at(index).selected; }
    // Turns the UTF-8 names used in the tests, Cyrillic ones included, into paths.
    fs::path ItemText(int index) const override { return PathFromArgument(items_.at(index).name); }
    fs::path Folder() const override { return folder_; }

  private:
    fs::path folder_;
    std::vector<Item> items_;
};

// One audio body shared by every file, so expected bytes can be assembled from the same pieces.
const std::string kAudio = Audio(400);

// An ID3v2.3 tag titled "Жук" in code page 1251, then the audio, then an ID3v1 record titled "Ёж".
// Under the default scheme the tests expect "Juk" and "'Og" back.
std::string RussianTagged() {
    return Tag(3, FrameV23("TIT2", Latin(Utf8ToCp1251("Жук"))), 100) + kAudio +
           RecordWithTitle(Utf8ToCp1251("Ёж"));
}

class BatchRunTest : public ::testing::Test {
  protected:
    // Writes the bytes under the temporary folder and returns the full path.
    fs::path Make(const std::string& name, const std::string& bytes) {
        WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }
    // Wraps a stop callback in otherwise default options.
    BatchResult Run(const std::vector<Item>& items, const StopRequested& stop = {}) {
        RunOptions options;
        options.stopRequested = stop;
        return Run(items, options);
    }
    BatchResult Run(const std::vector<Item>& items, const RunOptions& options) {
        // Both logs are cleared first, so a test that runs twice sees only the second run's
        // messages and reports.
        messages_.clear();
        reports_.clear();
        return TransliterateSelected(
            FakeList(dir_.Path(), items), id3v1_, id3v2_,
            [this](const std::string& text, const std::string& caption) {
                // Each message is kept as a text and caption pair, so tests can check both.
                messages_.push_back({text, caption});
            },
            [this](const FileReport& report) { reports_.push_back(report); }, options);
    }
    TempDir dir_;
    // Shared by every run within a test.
    TID3v1 id3v1_;
    TID3v2 id3v2_;
    std::vector<std::pair<std::string, std::string>> messages_;
    std::vector<FileReport> reports_;
};

TEST_F(BatchRunTest, WithNothingSelectedNothingIsWrittenAndTheMessageIsShown) {
    const auto path = Make("a.mp3", RussianTagged());
    fs::permissions(path, fs::perms::owner_read);  // a store would fail or clear this
    // The only item is unselected, so the run has nothing to do.
    const BatchResult result = Run({{"a.mp3", false}});
    EXPECT_EQ(result.selected, 0);
    EXPECT_TRUE(IsReadOnly(path));
    EXPECT_EQ(ReadBytes(path), RussianTagged());
    ASSERT_EQ(messages_.size(), 1u);
    // Even with nothing selected, the run reports success, with the program's name as the caption.
    EXPECT_EQ(messages_[0].first, "Все файлы успешно транслитированы!");
    EXPECT_EQ(messages_[0].second, "Kavrena");

    // An empty list gives the same single message; Run cleared the log, so the count is 1 again.
    Run({});
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, "Все файлы успешно транслитированы!");
}

TEST_F(BatchRunTest, SelectedFilesAreTransliteratedInListOrderUnderTheirOwnPaths) {
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
        Make(name, RussianTagged());
    // Selection follows the list order, not the names: 5, 3 and 2 are handled, while 1 and 4 are
    // left.
    const BatchResult result = Run(
        {{"5.mp3", true}, {"1.mp3", false}, {"3.mp3", true}, {"2.mp3", true}, {"4.mp3", false}});

    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(reports_.size(), 3u);
    const std::string expectedOrder[] = {"5.mp3", "3.mp3", "2.mp3"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reports_[i].path, dir_ / expectedOrder[i]);
        EXPECT_EQ(reports_[i].outcome, FileOutcome::Transliterated);
        TID3v2 v2;
        TID3v1 v1;
        ASSERT_TRUE(v2.Load(dir_ / expectedOrder[i]));
        ASSERT_TRUE(v1.Load(dir_ / expectedOrder[i]));
        EXPECT_EQ(v2.Title, "Juk");
        EXPECT_EQ(v1.Title, "'Og");
    }
    // Unselected files keep every byte.
    EXPECT_EQ(ReadBytes(dir_ / "1.mp3"), RussianTagged());
    EXPECT_EQ(ReadBytes(dir_ / "4.mp3"), RussianTagged());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, "Все файлы успешно транслитированы!");
}

TEST_F(BatchRunTest, OnlyTheTagsAFileHoldsAreWritten) {
    const std::string v2Only = Tag(3, FrameV23("TIT2", Latin(Utf8ToCp1251("Жук"))), 100) + kAudio;
    const std::string v1Only = kAudio + RecordWithTitle(Utf8ToCp1251("Ёж"));
    Make("v2.mp3", v2Only);
    Make("v1.mp3", v1Only);
    const auto neither = Make("none.mp3", kAudio);
    fs::permissions(neither, fs::perms::owner_read);  // any store would fail or clear this

    // Three selected files: one with only an ID3v2 tag, one with only an ID3v1 record, and one
    // with neither.
    const BatchResult result = Run({{"v2.mp3", true}, {"v1.mp3", true}, {"none.mp3", true}});
    EXPECT_TRUE(result.failures.empty());
    // Each file gets back only the tag it had: the v2-only file gains no record, and the v1-only
    // file gains no tag.
    EXPECT_EQ(ReadBytes(dir_ / "v2.mp3"), Tag(3, FrameV23("TIT2", Latin("Juk")), 100) + kAudio);
    EXPECT_EQ(ReadBytes(dir_ / "v1.mp3"), kAudio + RecordWithTitle("'Og"));
    EXPECT_EQ(ReadBytes(neither), kAudio);
    // With no tag to write there is no store, so the read-only mark survives and the outcome is
    // NoTags.
    EXPECT_TRUE(IsReadOnly(neither));
    ASSERT_EQ(reports_.size(), 3u);
    EXPECT_EQ(reports_[2].outcome, FileOutcome::NoTags);
}

TEST_F(BatchRunTest, AFileRebuiltForItsID3v2TagStillGetsItsRecordTransliterated) {
    // "Щука" needs two bytes more in Latin letters than the old tag has room for.
    const std::string frame = FrameV23("TIT2", Latin(Utf8ToCp1251("Щука")));
    const auto path =
        Make("grown.mp3", Tag(3, frame) + kAudio + RecordWithTitle(Utf8ToCp1251("Ёж")));
    const BatchResult result = Run({{"grown.mp3", true}});
    EXPECT_TRUE(result.failures.empty());
    const std::string file = ReadBytes(path);
    // The rebuilt tag now takes the first 4096 bytes, followed by the unchanged audio and the
    // 128-byte ID3v1 record.
    ASSERT_EQ(file.size(), 4096 + kAudio.size() + 128);
    // The 10-byte ID3v2 header is followed at once by the title frame in Latin letters; under the
    // default scheme "Щука" becomes "S'Huka".
    EXPECT_EQ(file.substr(0, 10 + 17),
              "ID3\x03\0\0\0\0\x1F\x76"s + FrameV23("TIT2", Latin("S'Huka")));
    // The record at the end is still transliterated after the file was rebuilt.
    EXPECT_EQ(file.substr(4096), kAudio + RecordWithTitle("'Og"));
}

TEST_F(BatchRunTest, TagsWithoutRussianLettersAreStillWrittenBackTrimmed) {
    // A v2.4 tag holding only Latin text with spaces around it, and a record whose title ends in
    // control bytes.
    Make("latin.mp3", Tag(4, FrameV24("TIT2", Latin("  plain ")), 100) + kAudio +
                          RecordWithTitle("plain\x01\x01"));
    // The tag comes back as ID3v2.3 with a trimmed title, and the record loses its control bytes,
    // even though no letter needed changing.
    Run({{"latin.mp3", true}});
    // Written in place: the new tag fills the old one's 129 bytes.
    EXPECT_EQ(ReadBytes(dir_ / "latin.mp3"),
              Tag(3, FrameV23("TIT2", Latin("plain")), 103) + kAudio + RecordWithTitle("plain"));
}

TEST_F(BatchRunTest, TagsItCannotReadWholeAreLeftAsTheyAre) {
    // A version the program does not know, and a tag whose declared size is larger than the whole
    // file.
    const std::string version5 = Tag(5, FrameV23("TIT2", Latin(Utf8ToCp1251("Жук"))), 100) + kAudio;
    const std::string tooLong =
        TagWithSizeBytes(3, 0, "\x00\x01\x00\x00"s, FrameV23("TIT2", Latin("x"))) + kAudio;
    Make("v5.mp3", version5);
    Make("long.mp3", tooLong);
    Make("plain.mp3", kAudio);
    const BatchResult result = Run({{"v5.mp3", true}, {"long.mp3", true}, {"plain.mp3", true}});
    // Neither counts as a failure, and both files keep every byte.
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(ReadBytes(dir_ / "v5.mp3"), version5);
    EXPECT_EQ(ReadBytes(dir_ / "long.mp3"), tooLong);
    // Not "no tags": the user learns the tag is there, and why it was left.
    ASSERT_EQ(reports_.size(), 3u);
    const std::string notes[] = {"тег ID3v2 оставлен как есть: версия ID3v2.5 программе неизвестна",
                                 "тег ID3v2 оставлен как есть: его заявленный размер больше самого "
                                 "файла"};
    // Each of the two unreadable tags reports NoTags with exactly one fact saying why, and counts
    // as an untouched tag; the plain file, with no tag at all, does not.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reports_[i].outcome, FileOutcome::NoTags);
        ASSERT_EQ(reports_[i].facts.size(), 1u);
        EXPECT_EQ(reports_[i].facts[0].text, notes[i]);
        EXPECT_TRUE(HoldsUntouchedTag(reports_[i]));
    }
    EXPECT_FALSE(HoldsUntouchedTag(reports_[2]));
}

// A tag whose size or frames cannot be read is never written over: the file fails, and its
// record is still transliterated.
TEST_F(BatchRunTest, ATagThatCannotBeReadWholeFailsTheFileAndIsLeftAlone) {
    const std::string title = Latin(Utf8ToCp1251("Жук"));
    struct UnreadableCase {
        const char* name;
        std::string tag;
        std::string reason;
    };
    // Three ways a tag cannot be read whole: a corrupt size byte in the header, an encrypted title
    // frame, and a compressed title whose data does not inflate. Each comes with the exact reason
    // expected.
    const UnreadableCase cases[] = {
        {"size byte with its top bit set",
         TagWithSizeBytes(3, 0, "\0\0\x80\0"s, FrameV23("TIT2", title) + std::string(300, '\0')),
         "тег ID3v2 не записан: размер в заголовке тега повреждён"},
        {"encrypted title", Tag(3, FrameV23("TIT2", "\x01"s + title, 0x40), 100),
         "тег ID3v2 не записан: в нём есть зашифрованный кадр"},
        {"compressed title that does not inflate",
         Tag(4, FrameV24("TIT2", Synchsafe32(4) + title, 0x09), 100),
         "тег ID3v2 не записан: сжатый кадр не распаковывается"},
    };
    for (const UnreadableCase& c : cases) {
        // Every case uses the same name, so Make overwrites the previous case's file.
        const auto path = Make("bad.mp3", c.tag + Audio(20000) + RecordWithTitle("x"));
        const std::string before = ReadBytes(path);
        const BatchResult result = Run({{"bad.mp3", true}});
        ASSERT_EQ(result.failures.size(), 1u) << c.name;
        // The reason names the ID3v2 failure, followed by the note that the ID3v1 record was still
        // written.
        EXPECT_EQ(result.failures[0].reason, c.reason + "; тег ID3v1 записан") << c.name;
        const std::string after = ReadBytes(path);
        // The file keeps its length and every byte except the last 128, which hold the rewritten
        // record. With a Latin title, that record equals the one built from "x".
        ASSERT_EQ(after.size(), before.size()) << c.name;
        EXPECT_EQ(after.substr(0, after.size() - 128), before.substr(0, before.size() - 128))
            << c.name;
        EXPECT_EQ(after.substr(after.size() - 128), RecordWithTitle("x")) << c.name;
    }
}

TEST_F(BatchRunTest, TheGenreIsTransliteratedKeepingItsSpaces) {
    // A TCON frame in UTF-16 holding a numbered genre with a Russian name, plus a Latin title.
    const auto path =
        Make("genre.mp3",
             Tag(3, FrameV23("TCON", Utf16(u"(22) Шансон")) + FrameV23("TIT2", Latin("t")), 100) +
                 kAudio);
    Run({{"genre.mp3", true}});
    TID3v2 tag;
    ASSERT_TRUE(tag.Load(path));
    EXPECT_EQ(tag.Genre, "SHanson");  // read back trimmed, as every text is
    // The stored frame itself holds " SHanson" as Latin builds it, leading space kept; only
    // reading it back trims it.
    EXPECT_NE(ReadBytes(path).find(FrameV23("TCON", Latin(" SHanson"))), std::string::npos);
}

TEST_F(BatchRunTest, FailuresAreReportedAndTheRunGoesOn) {
    // A good file, a missing name, a file held locked from outside, a read-only file, a three-byte
    // file and a last good file; the run must get through all of them.
    Make("first.mp3", RussianTagged());
    const auto locked = Make("locked.mp3", RussianTagged());
    const auto readOnly = Make("readonly.mp3", RussianTagged());
    Make("last.mp3", RussianTagged());
    Make("tiny.mp3", "ID3");  // shorter than a header: no tag, no failure
    fs::permissions(readOnly, fs::perms::owner_read);
    // The assertion makes sure the lock really took before the test relies on it.
    ForeignLock lock(locked);
    ASSERT_TRUE(lock.Held());

    const BatchResult result = Run({{"first.mp3", true},
                                    {"gone.mp3", true},
                                    {"locked.mp3", true},
                                    {"readonly.mp3", true},
                                    {"tiny.mp3", true},
                                    {"last.mp3", true}});

    // Failures come in list order, and the tiny file is not among them.
    ASSERT_EQ(result.failures.size(), 3u);
    EXPECT_EQ(result.failures[0].item, "gone.mp3");
    EXPECT_EQ(result.failures[0].reason, "файл не найден");
    EXPECT_EQ(result.failures[1].item, "locked.mp3");
    EXPECT_EQ(result.failures[2].item, "readonly.mp3");
    // The record was written all the same, and that took the read-only mark off.
    EXPECT_EQ(result.failures[2].reason,
              "тег ID3v2 не записан: файл только для чтения; тег ID3v1 записан; "
              "отметка «только для чтения» с файла снята");
    EXPECT_FALSE(IsReadOnly(readOnly));
    // The locked file keeps every byte.
    EXPECT_EQ(ReadBytes(locked), RussianTagged());
    // There is one report per selected item, failures included: index 4 is the tiny file and 5 the
    // last one.
    EXPECT_EQ(reports_.at(4).outcome, FileOutcome::NoTags);
    EXPECT_EQ(reports_.at(5).outcome, FileOutcome::Transliterated);

    // The ID3v1 pass still ran on the read-only file: its record is transliterated.
    TID3v1 v1;
    ASSERT_TRUE(v1.Load(readOnly));
    EXPECT_EQ(v1.Title, "'Og");

    ASSERT_EQ(messages_.size(), 1u);
    // The closing message counts failures against selected files (3 of 6), then lists each failed
    // item with its reason, one per line.
    EXPECT_EQ(messages_[0].first,
              "Не все файлы транслитированы. Файлов с ошибками: 3 из 6.\n"
              "gone.mp3 — файл не найден\n"
              "locked.mp3 — файл занят другой программой\n"
              "readonly.mp3 — тег ID3v2 не записан: файл только для чтения; тег ID3v1 записан; "
              "отметка «только для чтения» с файла снята");
}

TEST_F(BatchRunTest, AReadOnlyFileWithNoRecordKeepsItsMarkAndSaysNothingWasWritten) {
    // An ID3v2 tag only, with no ID3v1 record.
    const auto path =
        Make("v2.mp3", Tag(3, FrameV23("TIT2", Latin(Utf8ToCp1251("Жук"))), 100) + kAudio);
    fs::permissions(path, fs::perms::owner_read);
    const BatchResult result = Run({{"v2.mp3", true}});
    ASSERT_EQ(result.failures.size(), 1u);
    // With no record to write, the reason stops at the ID3v2 failure and the read-only mark stays.
    EXPECT_EQ(result.failures[0].reason, "тег ID3v2 не записан: файл только для чтения");
    EXPECT_TRUE(IsReadOnly(path));
}

TEST_F(BatchRunTest, AStopEndsTheRunBetweenFilesAndLeavesTheRestUntouched) {
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
        Make(name, RussianTagged());
    int asked = 0;
    // Asked before each file; the third question stops the run.
    const BatchResult result =
        Run({{"1.mp3", true}, {"2.mp3", true}, {"3.mp3", false}, {"4.mp3", true}, {"5.mp3", true}},
            [&] { return ++asked == 3; });

    // done counts only files finished before the stop, while selected counts all four selected
    // items.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.done, 2);
    EXPECT_EQ(result.selected, 4);
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[1].path, dir_ / "2.mp3");
    EXPECT_EQ(reports_[1].outcome, FileOutcome::Transliterated);
    // Files after the stop keep every byte, whether selected or not.
    for (const char* untouched : {"3.mp3", "4.mp3", "5.mp3"})
        EXPECT_EQ(ReadBytes(dir_ / untouched), RussianTagged()) << untouched;
    ASSERT_EQ(messages_.size(), 1u);
    // The stopped message gives files done out of files selected.
    EXPECT_EQ(messages_[0].first,
              "Транслитерация остановлена: обработано файлов 2 из 4, остальные не тронуты.");
}

TEST_F(BatchRunTest, ARunNotStoppedCountsEveryFileDone) {
    Make("1.mp3", RussianTagged());
    // A missing file still counts as done, so done is 2 of 2 with one failure; a stop function
    // that never says yes changes nothing.
    const BatchResult result = Run({{"1.mp3", true}, {"gone.mp3", true}}, [] { return false; });
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.done, 2);
    EXPECT_EQ(ClosingSummary(result), "Не все файлы транслитированы. Файлов с ошибками: 1 из 2.");
    // A copy with stopped set and selected raised to 5 checks the stopped wording, which adds the
    // failure count after the done count.
    BatchResult stopped = result;
    stopped.stopped = true;
    stopped.selected = 5;
    EXPECT_EQ(ClosingSummary(stopped),
              "Транслитерация остановлена: обработано файлов 2 из 5, остальные не тронуты. "
              "Файлов с ошибками: 1.");
}

TEST_F(BatchRunTest, TheChosenSchemeWritesBothTags) {
    Make("a.mp3", RussianTagged());
    RunOptions options;
    options.translit = {Scheme::Icao, false};
    EXPECT_TRUE(Run({{"a.mp3", true}}, options).failures.empty());
    TID3v2 v2;
    TID3v1 v1;
    ASSERT_TRUE(v2.Load(dir_ / "a.mp3") && v1.Load(dir_ / "a.mp3"));
    // Under the ICAO scheme, "Жук" becomes "Zhuk" and "Ёж" becomes "Ezh", in both tags.
    EXPECT_EQ(v2.Title, "Zhuk");
    EXPECT_EQ(v1.Title, "Ezh");
}

// Files once their tags are stored, whether they had tags or not; the folders at the end,
// the deepest first, so that every path still holds when its turn comes.
TEST_F(BatchRunTest, RenamingGivesFilesAndThenFoldersTheirLatinNames) {
    // A nested Cyrillic folder holding one tagged file, with a tagless file one level up.
    fs::create_directories(dir_ / "Альбом" / u8"Диск 1");
    Make("Альбом/Диск 1/Жук.mp3", RussianTagged());
    Make("Альбом/Без тегов.mp3", kAudio);
    RunOptions options;
    options.translit = {Scheme::Icao, false};
    options.rename = true;
    // The folder list names "Альбом" twice, with the deeper folder between; each folder is renamed
    // once, the deepest first.
    options.folders = {dir_ / "Альбом", dir_ / "Альбом" / u8"Диск 1", dir_ / "Альбом"};
    const BatchResult result = Run({{"Альбом/Диск 1/Жук.mp3", true},
                                    {"Альбом/Без тегов.mp3", true},
                                    {"Альбом/Нет такого.mp3", true}},
                                   options);

    // Four renames, two files and two folders; the missing file adds a failure and no rename.
    EXPECT_EQ(result.renamed, 4);
    ASSERT_EQ(result.failures.size(), 1u);  // the file that is not there, and nothing else
    EXPECT_EQ(result.failures[0].path, dir_ / "Альбом/Нет такого.mp3");
    const fs::path file = dir_ / "Albom" / "Disk 1" / "Zhuk.mp3";
    TID3v2 v2;
    ASSERT_TRUE(v2.Load(file));
    EXPECT_EQ(v2.Title, "Zhuk");
    // The tagless file is renamed too, and its bytes are unchanged.
    EXPECT_EQ(ReadBytes(dir_ / "Albom" / "Bez tegov.mp3"), kAudio);
    EXPECT_FALSE(fs::exists(dir_ / "Альбом"));

    ASSERT_EQ(reports_.size(), 5u);
    // A report gives the path at the time of the rename: the file was renamed while its folders
    // still had Cyrillic names.
    EXPECT_EQ(reports_[0].renamedTo, dir_ / "Альбом" / u8"Диск 1" / "Zhuk.mp3");
    EXPECT_EQ(reports_[0].facts.back().kind, FactKind::Renamed);
    EXPECT_EQ(reports_[0].facts.back().text, "имя файла: \"Жук.mp3\" -> \"Zhuk.mp3\"");
    EXPECT_EQ(reports_[1].outcome, FileOutcome::NoTags);
    EXPECT_EQ(reports_[1].renamedTo, dir_ / "Альбом" / "Bez tegov.mp3");
    // The missing file has no new name.
    EXPECT_TRUE(reports_[2].renamedTo.empty());
    EXPECT_TRUE(reports_[3].folder);
    // Folder reports come last, the deeper folder first.
    EXPECT_EQ(reports_[3].renamedTo, dir_ / "Альбом" / "Disk 1");
    EXPECT_EQ(reports_[4].renamedTo, dir_ / "Albom");
    EXPECT_EQ(reports_[4].facts.back().text, "имя папки: \"Альбом\" -> \"Albom\"");
}

// A write killed halfway is finished by the next real run, never by a preview.
TEST_F(BatchRunTest, APreviewLeavesAFileHalfWrittenByAKilledRunAsItIs) {
    const std::string whole = RussianTagged();
    const fs::path path = Make("half.mp3", whole);
    File file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadDenyWrite));
    // The journal name is built from the file's Id index; the file is opened only to learn it.
    const std::string journal = ".kavrena-" + std::to_string(file.Id().index) + ".journal";
    file.Close();
    const std::string finished =
        Tag(3, FrameV23("TIT2", Latin("Zhuk")), 101) + kAudio + RecordWithTitle("Ezh");
    // A killed write is set up: the journal holds the finished bytes, while the file has the first
    // 50 of them over the rest of the old content.
    const std::string half = finished.substr(0, 50) + whole.substr(50);
    WriteBytes(dir_ / journal, finished);
    WriteBytes(path, half);

    RunOptions options;
    // A dry run must neither finish the write from the journal nor remove the journal.
    options.dryRun = true;
    EXPECT_TRUE(Run({{"half.mp3", true}}, options).failures.empty());
    EXPECT_EQ(ReadBytes(path), half);
    EXPECT_EQ(ReadBytes(dir_ / journal), finished);
}

TEST_F(BatchRunTest, APreviewTellsTheNamesAndAStoppedRunLeavesTheFolders) {
    fs::create_directory(dir_ / "Папка");
    Make("Папка/Жук.mp3", RussianTagged());
    Make("Папка/Ёж.mp3", RussianTagged());
    RunOptions options;
    options.rename = true;
    options.folders = {dir_ / "Папка"};
    options.dryRun = true;
    // The preview reports three renames (two files and the folder, whose report is third), yet no
    // byte changes.
    const BatchResult preview = Run({{"Папка/Жук.mp3", true}, {"Папка/Ёж.mp3", true}}, options);
    EXPECT_EQ(preview.renamed, 3);
    EXPECT_EQ(reports_[2].renamedTo, dir_ / "Papka");
    EXPECT_EQ(ReadBytes(dir_ / "Папка" / u8"Жук.mp3"), RussianTagged());

    options.dryRun = false;
    int asked = 0;
    // The real run is stopped at the second question, after the first file.
    options.stopRequested = [&] { return ++asked == 2; };
    const BatchResult stopped = Run({{"Папка/Жук.mp3", true}, {"Папка/Ёж.mp3", true}}, options);
    EXPECT_TRUE(stopped.stopped);
    // One file is renamed; the second file and the folder keep their names.
    EXPECT_EQ(stopped.renamed, 1);
    EXPECT_TRUE(fs::exists(dir_ / "Папка" / "Juk.mp3"));
    EXPECT_EQ(ReadBytes(dir_ / "Папка" / u8"Ёж.mp3"), RussianTagged());
}

// Joining never doubles a separator, whether or not the folder ends in one, and an empty folder
// leaves the name relative.
TEST(BatchRun, AnItemPathJoinsFolderAndNameWithOneSeparator) {
    EXPECT_EQ(ItemPath("/", "a.mp3"), fs::path("/a.mp3"));
    EXPECT_EQ(ItemPath("/music", "a.mp3"), fs::path("/music/a.mp3"));
    EXPECT_EQ(ItemPath("/music/", "a.mp3"), fs::path("/music/a.mp3"));
    EXPECT_EQ(ItemPath("", "rel/a.mp3"), fs::path("rel/a.mp3"));
}

}  // namespace
}  // namespace kavrena
