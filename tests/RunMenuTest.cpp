// The window's undo and kept-frames items, driven as a user would: a run from the button,
// undone from the menu; the choice to keep frames remembered in the shared settings file.

#include "ui/RunMenu.h"

#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <thread>

#include "UiTest.h"
#include "ui/ReportDialog.h"
#include "ui/Unit1.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;

// Writes the low four bytes of value, highest first: 300 gives 00 00 01 2C. Bits above the fourth
// byte are dropped, so a size must stay under 2^32.
std::string BigEndian(std::size_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// A version 3 frame: the four-letter id, the length of the content alone (the ten header bytes not
// counted), two zero flag bytes, then the content.
std::string Frame(std::string_view id, const std::string& content) {
    return std::string(id) + BigEndian(content.size()) + std::string(2, '\0') + content;
}

// A version 3 tag with a Russian title and a picture, room to spare, then audio and a
// record.
std::string Mp3WithPicture() {
    // The picture frame's head is built with an explicit length of 15 because it holds zero bytes,
    // which would end a plain C string at the first one.
    const std::string frames =
        Frame("TIT2", std::string(1, '\0') + "\xCF\xE5\xF1\xED\xFF") +
        Frame("APIC", std::string("\0image/jpeg\0\3\0\xFF\xD8", 15) + std::string(200, 'p'));
    // The tag body counts the frames and the 300 zero bytes of padding after them, but not the
    // ten-byte tag header.
    const std::size_t body = frames.size() + 300;
    // "ID3", version 3, revision 0 and no flags; the length 6 is given because the literal ends in
    // zero bytes.
    std::string tag = std::string("ID3\3\0\0", 6);
    // The size goes out as four bytes of seven bits each, highest first: a body of 600 gives 0, 0,
    // 4, 88, since 600 = 4 × 128 + 88. A body of 2^28 or more would not fit.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>((body >> shift) & 0x7F));
    return tag + frames + std::string(300, '\0') + Mp3WithRussianRecord("Песня", "Хор");
}

// The state and settings folders of the test alone, given back afterwards.
class OwnHome {
  public:
    OwnHome() : home_(QDir::tempPath().toStdString()) {
        // Both variables are read before either is changed, so the destructor can put back what
        // the process had.
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            saved_.emplace_back(name, qgetenv(name));
        // The tests expect the settings file under the folder named in XDG_CONFIG_HOME, at the
        // path Config() spells out.
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString((home_ / "state").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_ / "config").string()));
    }
    ~OwnHome() {
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }
    // A copy would put the variables back a second time when it died, possibly after another
    // OwnHome had set them.
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    fs::path Config() const { return home_ / "config" / "kavrena" / "kavrena.conf"; }

  private:
    Folder home_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

// Holds the run at its first file until opened, so that a test acts while a run goes on.
class HeldFiles : public PathList {
  public:
    HeldFiles(std::vector<fs::path> files, std::shared_ptr<std::atomic<bool>> open)
        : PathList(std::move(files)), open_(std::move(open)) {}
    // Spins, yielding, until the shared flag turns true, so the thread of a run that calls this is
    // held at its first item while the window stays free. Setting the atomic flag from the test is
    // all it takes to let the run go on.
    fs::path ItemText(int index) const override {
        while (!*open_)
            std::this_thread::yield();
        return PathList::ItemText(index);
    }

  private:
    // Shared with the test, so the flag lives as long as either still needs it.
    std::shared_ptr<std::atomic<bool>> open_;
};

}  // namespace

// Each test gets a fresh private home, a music folder holding song.mp3 and the working folder set
// to it; cleanup() takes these down after the windows are gone.
class RunMenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnHome> home_;
    std::unique_ptr<Folder> music_;
    std::unique_ptr<CurrentFolder> inMusic_;
    Windows windows_;

    // Valid only after Start() has made the windows.
    TForm1& Form() { return *windows_.Form1; }

    // Waiting for the window to become active makes the key and mouse clicks that follow reach it.
    void Start() {
        windows_ = CreateWindows();
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
    }

    // Ctrl+A in the focused list selects every file. The report watcher is made before the click
    // so it is in place when the run's closing report comes up.
    void RunAllFiles() {
        Form().FileList.setFocus();
        QTest::keyClick(&Form().FileList, Qt::Key_A, Qt::ControlModifier);
        RunReportAnswer closing;
        QTest::mouseClick(&Form().BitBtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(closing.Seen(), 30000);
    }

    // Adds the one item named name to whatever is already selected, then runs. The watcher exists
    // before the click, and the message it saw is handed back in closing. A failed check here
    // returns only from this helper.
    void SelectAndRun(QString* closing, const QString& name = QStringLiteral("song.mp3")) {
        const QList<QListWidgetItem*> found = Form().FileList.findItems(name, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        found[0]->setSelected(true);
        MessageBoxAnswer answer;
        QTest::mouseClick(&Form().BitBtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answer.Seen(), 30000);  // the run goes on beside the window
        *closing = answer.Text();
    }

  private slots:
    // Home is replaced first, so the windows made later in Start() find the test's own folders
    // set.
    void init() {
        home_ = std::make_unique<OwnHome>();
        music_ = std::make_unique<Folder>(QDir::tempPath().toStdString());
        WriteFile(*music_ / "song.mp3", Mp3WithPicture());
        inMusic_ = std::make_unique<CurrentFolder>(music_->Path());
    }

    // The windows go first, then the rest in the reverse of the order init() made them, so the
    // home variables are put back last.
    void cleanup() {
        windows_ = {};
        inMusic_.reset();
        music_.reset();
        home_.reset();
    }

    void aRunTellsItsLossesAndIsUndoneFromTheMenu() {
        Start();
        const std::string original = ReadFile(*music_ / "song.mp3");
        // Frames are not kept unless N10 is checked, so the run must report one file that lost its
        // picture.
        QVERIFY(!Form().N10.isChecked());
        QString closing;
        SelectAndRun(&closing);
        QCOMPARE(closing, QStringLiteral("Все файлы успешно транслитированы!\n"
                                         "В 1 файле удалены картинки и другие кадры."));
        QVERIFY(ReadFile(*music_ / "song.mp3") != original);

        MessageBoxAnswer undone;
        // Undo must give song.mp3 back byte for byte.
        Form().N9.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(undone.Seen(), 30000);
        QVERIFY2(undone.Text().endsWith(QStringLiteral(" отменён.")), qPrintable(undone.Text()));
        QVERIFY(ReadFile(*music_ / "song.mp3") == original);

        MessageBoxAnswer nothing;
        // Only one run was recorded, so a second undo finds nothing to undo.
        Form().N9.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(nothing.Seen(), 30000);
        QVERIFY(nothing.Text().contains(QStringLiteral("нечего отменять")));
    }

    // The window answers while an undo goes on, as during a run; closed meanwhile, it
    // closes once every file is back.
    void anUndoGoesOnBesideTheWindowAndAClosingWaitsForIt() {
        // Forty more files make the undo long enough to be caught while it goes on; with song.mp3
        // the run covers 41.
        for (int index = 0; index < 40; ++index)
            WriteFile(*music_ / ("song " + std::to_string(index) + ".mp3"), Mp3WithPicture());
        // Every file was written from the same bytes, so one copy is the expected content of all
        // forty.
        const std::string original = Mp3WithPicture();
        Start();
        RunAllFiles();

        Form().N9.trigger();
        // Back in the event loop before the undo has told anything: it is not done here.
        QVERIFY(Form().UndoThread != nullptr);
        QVERIFY(Form().ProgressBar1.isVisibleTo(&Form()));
        QVERIFY(!Form().N9.isEnabled() && !Form().FileList.isEnabled());
        QVERIFY(!Form().BitBtn2.isEnabled());  // an undo is not stopped halfway
        // The close is put off: the window is still shown right after, and hides only once the
        // undo thread is done and cleared.
        Form().close();
        QVERIFY(Form().isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!Form().isVisible(), 30000);
        QVERIFY(Form().UndoThread == nullptr);
        for (int index = 0; index < 40; ++index)
            QVERIFY(ReadFile(*music_ / ("song " + std::to_string(index) + ".mp3")) == original);
    }

    // The last finished run is not the one going on: undoing it then would give back old
    // tags under the run's feet, and the run's own files would stay as it left them.
    void undoWaitsForTheRunInProgress() {
        WriteFile(*music_ / "other.mp3", Mp3WithPicture());
        Start();
        QString closing;
        SelectAndRun(&closing);
        // The first run's result, which an undo must not touch while the second run goes on.
        const std::string firstRun = ReadFile(*music_ / "song.mp3");

        const auto open = std::make_shared<std::atomic<bool>>(false);
        // Holds no pointer; its deleter sets the flag when the test leaves this function by any
        // path, so a failed check never leaves the run's thread spinning.
        const std::shared_ptr<void> opened(nullptr, [open](void*) { *open = true; });
        // From here on a run lists its files through HeldFiles, so the next run stops at its first
        // file.
        Form().RunFiles = [open](std::vector<fs::path> files) {
            return std::make_unique<HeldFiles>(std::move(files), open);
        };
        // Only other.mp3 goes into the held run.
        Form().FileList.clearSelection();
        Form().FileList.findItems(QStringLiteral("other.mp3"), Qt::MatchExactly)[0]->setSelected(
            true);
        QTest::mouseClick(&Form().BitBtn1, Qt::LeftButton);
        QVERIFY(Form().Batch.Running());
        QVERIFY(!Form().N9.isEnabled());
        {
            const MessageBoxAnswer undone;
            Form().N9.trigger();
            QVERIFY2(!undone.Seen(), qPrintable(undone.Text()));
        }
        QVERIFY(ReadFile(*music_ / "song.mp3") == firstRun);

        *open = true;
        // Released, the run finishes and shows its closing message, and undo is offered again.
        MessageBoxAnswer second;
        QTRY_VERIFY_WITH_TIMEOUT(second.Seen(), 30000);
        QVERIFY(Form().N9.isEnabled());
    }

    // Files re-tagged by another program since the run are left alone and named, each
    // one; any number of them fits the screen.
    void undoNamesTheFilesItLeftAloneInAReportThatFitsTheScreen() {
        // Sixty files make a report taller than a screen unless it limits its own size.
        constexpr int kCount = 60;
        for (int index = 0; index < kCount; ++index)
            WriteFile(*music_ / ("re-tagged " + std::to_string(index) + ".mp3"), Mp3WithPicture());
        Start();
        RunAllFiles();
        // Each file now holds other tag content, as if another program had re-tagged it after the
        // run.
        for (int index = 0; index < kCount; ++index) {
            WriteFile(*music_ / ("re-tagged " + std::to_string(index) + ".mp3"),
                      Mp3WithRussianRecord("Другое", "Другой"));
        }

        QStringList summary;
        int rows = 0;
        QRect frame;
        // Closes every modal that comes up, report or not, so the undo never waits on a dialog;
        // only a ReportDialog's contents are recorded.
        const ModalWatch look([&](QWidget& modal) {
            if (auto* report = qobject_cast<ReportDialog*>(&modal)) {
                summary = report->SummaryLines();
                rows = report->Rows.topLevelItemCount();
                frame = report->frameGeometry();
            }
            modal.close();
        });
        Form().N9.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(look.Acted(), 30000);
        QCOMPARE(summary.size(), 1);
        // The run covered the 60 files and song.mp3, which nobody touched, so 60 of 61 are not
        // restored.
        QVERIFY2(
            summary[0].contains(
                QStringLiteral("не восстановлено файлов: %1 из %2.").arg(kCount).arg(kCount + 1)),
            qPrintable(summary[0]));
        // One row for each file left alone.
        QCOMPARE(rows, kCount);
        QVERIFY(Form().screen()->availableGeometry().contains(frame));
    }

    void keepingFramesIsRememberedWhereTheCommandLineReadsIt() {
        Start();
        Form().N10.trigger();
        QVERIFY(Form().N10.isChecked());
        QVERIFY(ReadFile(home_->Config()).find("keep-frames = yes") != std::string::npos);
        // Destroying and making the windows again reads the choice back from the settings file
        // alone.
        windows_ = {};
        Start();  // the program started again
        QVERIFY(Form().N10.isChecked());
        QString closing;
        SelectAndRun(&closing);
        // With frames kept, the closing message has no second line about removed frames, and the
        // picture frame stays in the file.
        QCOMPARE(closing, QStringLiteral("Все файлы успешно транслитированы!"));
        QVERIFY(ReadFile(*music_ / "song.mp3").find("APIC") != std::string::npos);
        Form().N10.trigger();
        QVERIFY(ReadFile(home_->Config()).find("keep-frames = no") != std::string::npos);
    }

    void theSchemeIsOneOfRadioItemsAndEveryChoiceIsRemembered() {
        Start();
        // N11 is a submenu of N1 whose five items sit in one exclusive group, so checking one
        // unchecks the rest.
        const QList<QAction*> items = Form().N11.actions();
        QCOMPARE(items.size(), 5);
        QVERIFY(Form().N11Group.isExclusive());
        QCOMPARE(items[0]->text(), QStringLiteral("classic — таблица Kavrena (по умолчанию)"));
        QCOMPARE(items[2]->text(),
                 QStringLiteral("icao — ICAO Doc 9303 (загранпаспорта РФ с 2013 года)"));
        // The first item, classic, is the default, and N12 and N13 start unchecked.
        QVERIFY(items[0]->isChecked());
        QVERIFY(Form().N1.actions().contains(Form().N11.menuAction()));
        QVERIFY(!Form().N12.isChecked() && !Form().N13.isChecked());

        items[2]->trigger();
        QVERIFY(items[2]->isChecked() && !items[0]->isChecked());
        Form().N12.trigger();
        Form().N13.trigger();
        // Each choice is saved as soon as it is made; all three lines must be in the file.
        const std::string saved = ReadFile(home_->Config());
        for (const char* line : {"scheme = icao", "ascii = yes", "rename = yes"})
            QVERIFY2(saved.find(line) != std::string::npos, line);

        windows_ = {};
        Start();  // the program started again
        QVERIFY(Form().N11.actions()[2]->isChecked());
        QVERIFY(Form().N12.isChecked() && Form().N13.isChecked());
        const MenuChoices choices = Form().Choices();
        QVERIFY(choices.scheme == Scheme::Icao && choices.ascii && choices.rename);
        // The scheme reaches the settings that a run from the window uses.
        QVERIFY(WindowRunSettings(choices).Translit().scheme == Scheme::Icao);
    }

    // The list shows the file under its new name, still selected; undo gives the old back.
    void aRunThatRenamesShowsTheNewNamesAndIsUndone() {
        WriteFile(*music_ / "Песня.mp3", Mp3WithPicture());
        const std::string original = ReadFile(*music_ / "Песня.mp3");
        Start();
        // The ICAO item and N13; the closing message then counts one renamed name.
        Form().N11.actions()[2]->trigger();
        Form().N13.trigger();
        QString closing;
        SelectAndRun(&closing, QStringLiteral("Песня.mp3"));
        QVERIFY2(closing.contains(QStringLiteral("Латинские имена получили файлов и папок: 1.")),
                 qPrintable(closing));
        // The old name is gone, and the file's content now contains the Latin form.
        QVERIFY(!fs::exists(*music_ / "Песня.mp3"));
        QVERIFY(ReadFile(*music_ / "Pesnia.mp3").find("Pesnia") != std::string::npos);
        QVERIFY(Form().FileList.findItems(QStringLiteral("Песня.mp3"), Qt::MatchExactly).empty());
        const QList<QListWidgetItem*> renamed =
            Form().FileList.findItems(QStringLiteral("Pesnia.mp3"), Qt::MatchExactly);
        QCOMPARE(renamed.size(), 1);
        // The list item under the new name is the selected one.
        QVERIFY(renamed[0]->isSelected());

        MessageBoxAnswer undone;
        Form().N9.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(undone.Seen(), 30000);
        QVERIFY2(undone.Text().endsWith(QStringLiteral(" отменён.")), qPrintable(undone.Text()));
        // Undo puts the file back under its Cyrillic name with its original bytes, and the list
        // shows the old name again instead of the new.
        QVERIFY(ReadFile(*music_ / "Песня.mp3") == original);
        QCOMPARE(Form().FileList.findItems(QStringLiteral("Песня.mp3"), Qt::MatchExactly).size(),
                 1);
        QVERIFY(Form().FileList.findItems(QStringLiteral("Pesnia.mp3"), Qt::MatchExactly).empty());
    }
};

KAVRENA_UI_TEST(RunMenuTest);

}  // namespace kavrena::test

#include "RunMenuTest.moc"
