/*
 * Checks the renaming of Cyrillic names to Latin. LatinName turns a name read as UTF-8 or code
 * page 1251 into Latin in the chosen scheme, keeping a file's extension, swapping characters FAT
 * forbids and avoiding device names. NumberedName adds " (n)" for a taken name. RenameToLatin
 * picks the first name free on disk, asks a WriteObserver before renaming and reports the outcome
 * after. Given a PromisedNames it only reserves names and renames nothing.
 */
#include "transliteration/Renames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace kavrena::test;

// The second field is false in each of these; the case passed {Scheme::Classic, true} shows it
// also replacing « » with ' and № with No.
constexpr TranslitOptions kClassic{Scheme::Classic, false};
constexpr TranslitOptions kIcao{Scheme::Icao, false};
constexpr TranslitOptions kBgn{Scheme::Bgn, false};
constexpr TranslitOptions kUkrainian{Scheme::Ukrainian, false};

// file tells LatinName whether an extension is kept apart.
struct NameCase {
    std::string name;  // the bytes on the disk
    TranslitOptions options;
    bool file;
    std::string latin;
};

TEST(Renames, NamesComeOutInTheSchemeAndSafeForFat) {
    const NameCase cases[] = {
        {"Ёжик в тумане.mp3", kIcao, true, "Ezhik v tumane.mp3"},
        {"Щука.mp3", kClassic, true, "S'Huka.mp3"},
        // Not UTF-8: code page 1251, and the new name is UTF-8.
        {Utf8ToCp1251("Щука.mp3"), kIcao, true, "Shchuka.mp3"},
        {Utf8ToCp1251("«Я» №1.mp3"), kClassic, true, "«YA» №1.mp3"},
        {Utf8ToCp1251("«Я» №1.mp3"), {Scheme::Classic, true}, true, "'YA' No.1.mp3"},
        // What code page 1251 lacks stays; the letters around it still see their word.
        {"日本 Київ Ωmega.mp3", kUkrainian, true, "日本 Kyiv Ωmega.mp3"},
        {"Подъезд.mp3", kBgn, true, "Pod'yezd.mp3"},  // the hard sign's " is FAT's
        {"Что? Где: Когда.mp3", kIcao, true, "Chto_ Gde_ Kogda.mp3"},
        {"a<b>c*d|e\\f\"g\x01h.mp3", kClassic, true, "a_b_c_d_e_f'g_h.mp3"},
        // The extension stays as it is; a folder has none.
        {"песня.МП3", kIcao, true, "pesnia.МП3"},
        {"Том 2.Часть", kIcao, false, "Tom 2.Chast"},
        {"Том 1. ", kIcao, false, "Tom 1"},
        {"...", kIcao, false, "_"},
        {".Щ", kIcao, true, ".Shch"},
        // A name of signs the scheme drops keeps a stem: ".mp3" would hide the file.
        {"ь.mp3", kIcao, true, "_.mp3"},
        {Utf8ToCp1251("Ъь.mp3"), kUkrainian, true, "_.mp3"},
        {"Song.mp3", kIcao, true, "Song.mp3"},
        // Names Windows keeps for devices, whatever follows their first dot.
        {"Нул.mp3", kIcao, true, "Nul_.mp3"},
        {"Cон.Часть.mp3", kIcao, true, "Con_.Chast.mp3"},  // a Latin C before Cyrillic
        {"Кон", kIcao, false, "Kon"},
        {"Cом1.Часть.mp3", kIcao, true, "Com1_.Chast.mp3"},
        {"Аукс.mp3", kIcao, true, "Auks.mp3"},
        {"нул", kClassic, false, "nul_"},
        {"Пrn.mp3", kIcao, true, "Prn_.mp3"},
        {"Lpt9.Дорожка.mp3", kIcao, true, "Lpt9_.Dorozhka.mp3"},
        {"nul.mp3", kIcao, true, "nul.mp3"},  // a Latin name is left as the user gave it
    };
    // The expected name is printed on failure, as the input may not be UTF-8.
    for (const NameCase& c : cases)
        EXPECT_EQ(LatinName(c.name, c.options, c.file), c.latin) << c.latin;
}

// For a file the number goes before the extension; a folder has none, so its dot stays inside the
// stem.
TEST(Renames, ATakenNameGetsItsNumberBeforeTheExtension) {
    EXPECT_EQ(NumberedName("Ezh.mp3", 2, true), "Ezh (2).mp3");
    EXPECT_EQ(NumberedName("Vol. 1", 3, false), "Vol. 1 (3)");
    // A name that starts with its only dot has no extension, so the number goes at the end.
    EXPECT_EQ(NumberedName(".hidden", 2, true), ".hidden (2)");
    // Code page 1251 bytes are shown as their letters, and a control byte as \x0A, inside double
    // quotes.
    EXPECT_EQ(QuotedName(Utf8ToCp1251("Щука") + "\n"), "\"Щука\\x0A\"");
}

// Tells what it is told; refuses renames when asked to.
class RecordingJournal : public WriteObserver {
  public:
    bool refuse = false;
    std::vector<PlannedRename> before;
    std::vector<bool> after;
    bool renamedWhenTold = false;

    bool BeforeWrite(const PlannedWrite&) override { return true; }
    void AfterWrite(const PlannedWrite&, bool) override {}
    bool BeforeRename(const PlannedRename& rename) override {
        before.push_back(rename);
        // True only if the source is already gone when the observer is asked, which would mean the
        // rename came first.
        renamedWhenTold = !fs::exists(rename.from);
        return !refuse;
    }
    void AfterRename(const PlannedRename&, bool renamed) override { after.push_back(renamed); }
    // This reason is what RenameToLatin puts into its error after its own prefix.
    std::string WhyRefused() const override { return refuse ? "диск полон" : ""; }
};

// Ёж.mp3 turns into Ezh.mp3, which is taken by a file, and Ezh (2).mp3, which is taken by a
// folder, so Ezh (3).mp3 is used.
TEST(Renames, ANameIsNeverTakenFromAnything) {
    TempDir dir;
    WriteBytes(dir / "Ёж.mp3", "hedgehog");
    WriteBytes(dir / "Ezh.mp3", "taken");
    // A folder holding the name counts as taken just as a file does.
    fs::create_directory(dir / "Ezh (2).mp3");
    const FileIdentity identity = EntryIdentityOf(dir / "Ёж.mp3");
    RecordingJournal journal;

    const RenameResult result = RenameToLatin(dir / "Ёж.mp3", false, kIcao, &journal);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.to, dir / "Ezh (3).mp3");
    EXPECT_EQ(ReadBytes(dir / "Ezh (3).mp3"), "hedgehog");
    EXPECT_EQ(ReadBytes(dir / "Ezh.mp3"), "taken");
    EXPECT_TRUE(fs::is_directory(dir / "Ezh (2).mp3"));
    EXPECT_FALSE(fs::exists(dir / "Ёж.mp3"));
    // Told first, with what it renamed, and then that it did.
    ASSERT_EQ(journal.before.size(), 1u);
    // The observer was asked while Ёж.mp3 still existed, with the identity taken before the
    // rename.
    EXPECT_FALSE(journal.renamedWhenTold);
    EXPECT_EQ(journal.before[0].to, dir / "Ezh (3).mp3");
    EXPECT_TRUE(journal.before[0].identity.SameFile(identity));
    EXPECT_EQ(journal.after, std::vector<bool>{true});

    // A Latin name already is no rename at all.
    EXPECT_EQ(RenameToLatin(dir / "Ezh.mp3", false, kIcao, &journal).to, fs::path());
    EXPECT_EQ(journal.before.size(), 1u);
}

// The observer refuses, so the file keeps its name and the error carries the observer's reason.
TEST(Renames, ARenameTheJournalCannotHoldIsNotMade) {
    TempDir dir;
    WriteBytes(dir / "Ёж.mp3", "hedgehog");
    RecordingJournal journal;
    journal.refuse = true;
    const RenameResult result = RenameToLatin(dir / "Ёж.mp3", false, kIcao, &journal);
    EXPECT_EQ(result.to, fs::path());
    EXPECT_NE(result.error.find("журнал отмены не записан: диск полон"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "Ёж.mp3"), "hedgehog");
    EXPECT_FALSE(fs::exists(dir / "Ezh.mp3"));
}

TEST(Renames, ANameTooLongForTheSystemIsRefusedWithItsReason) {
    TempDir dir;
    std::string name;
    // Each щ is 2 bytes in UTF-8 and 4 letters in ICAO Latin, so the new name is 404 bytes.
    for (int i = 0; i < 100; ++i)
        name += "щ";  // 200 bytes in UTF-8, 400 in Latin
    name += ".mp3";
    WriteBytes(dir / name, "song");
    PromisedNames promised;
    // Both a real rename and a preview must refuse, before the observer is asked.
    for (PromisedNames* preview : {static_cast<PromisedNames*>(nullptr), &promised}) {
        RecordingJournal journal;
        const RenameResult result = RenameToLatin(dir / name, false, kIcao, &journal, preview);
        EXPECT_EQ(result.to, fs::path());
        EXPECT_NE(result.error.find("имя длиннее 255 байт"), std::string::npos) << result.error;
        EXPECT_TRUE(journal.before.empty());
    }
    EXPECT_EQ(ReadBytes(dir / name), "song");
}

TEST(Renames, APreviewPromisesEachNameOnceAndRenamesNothing) {
    TempDir dir;
    WriteBytes(dir / "Ёж.mp3", "1");
    WriteBytes(dir / "Еж.mp3", "2");
    fs::create_directory(dir / "Папка");
    RecordingJournal journal;
    PromisedNames promised;
    EXPECT_EQ(RenameToLatin(dir / "Ёж.mp3", false, kIcao, &journal, &promised).to, dir / "Ezh.mp3");
    EXPECT_EQ(RenameToLatin(dir / "Еж.mp3", false, kIcao, &journal, &promised).to,
              dir / "Ezh (2).mp3");
    EXPECT_EQ(RenameToLatin(dir / "Папка", true, kIcao, &journal, &promised).to, dir / "Papka");
    // A preview never asks the observer, and every file and folder keeps its name.
    EXPECT_TRUE(journal.before.empty());
    EXPECT_EQ(ReadBytes(dir / "Ёж.mp3"), "1");
    EXPECT_EQ(ReadBytes(dir / "Еж.mp3"), "2");
    EXPECT_TRUE(fs::is_directory(dir / "Папка"));
    EXPECT_FALSE(fs::exists(dir / "Ezh.mp3"));
}

}  // namespace
}  // namespace kavrena
