// The main window, driven as a user would: started in a folder, its lists moved by clicks,
// by the drive selector and by the Open command, its button run over selected files.

#include "ui/Unit1.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTranslator>
#include <QUrl>

#include "UiTest.h"
#include "platform/CodePage.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Volumes.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;

const QString kAllDone = QStringLiteral("Все файлы успешно транслитированы!");

// Fails the test, with the row text as message, unless exactly one row matches the whole text. The
// QVERIFY2 returns only from this helper, so the caller goes on after a failure that is already
// recorded. The modifiers let a click extend a selection, as Ctrl does further down.
void ClickRow(QListWidget& list, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                      list.visualItemRect(found[0]).center());
}

// Needs exactly one row with this exact text, like ClickRow. The centre of that row's rectangle is
// where all the mouse events land.
void DoubleClickRow(QListWidget& list, const QString& text) {
    const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    // The sequence a mouse sends: press and release, then the double-click and its release.
    const QPoint centre = list.visualItemRect(found[0]).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centre);
}

// The folder list's rows for a folder: its volume's root, each folder down to it, then
// the subfolders as given.
QStringList FolderRows(const fs::path& volume, const fs::path& folder,
                       const QStringList& subfolders) {
    // The first row is the volume itself. The loop adds one row per name between the volume and
    // the folder. lexically_relative gives "." when folder equals volume, and that step is
    // skipped. Example: volume "/" and folder "/tmp/Старт" give "/", "tmp", "Старт", then the
    // subfolders; volume "/" and folder "/" give just "/" and the subfolders.
    QStringList rows{Shown(volume)};
    for (const fs::path& step : folder.lexically_relative(volume)) {
        if (step != ".") rows << Shown(step);
    }
    return rows + subfolders;
}

}  // namespace

// QTest runs init before each slot and cleanup after it, so every test gets a fresh folder tree
// and fresh windows. The state in the members below lasts only for one test.
class Unit1Test : public QObject {
    Q_OBJECT

    std::unique_ptr<Folder> root_;
    // root/Старт, the folder the windows are created in; VerifyShowingStart compares both lists
    // against it.
    fs::path start_;
    // Held while the windows live. The relative paths in the command-line data rows, such as
    // "../Другая/Y.mp3", resolve from start_, which shows the process runs in this folder.
    std::unique_ptr<CurrentFolder> inStart_;
    // Holds the windows CreateWindows made; assigning an empty Windows in Stop destroys them.
    Windows windows_;
    // Read before the window is shown. helpAndAboutLeaveTheSameOneHandlerOfEachKind expects it
    // false, that is, neither handler existed before activation.
    bool handlersBeforeActivation_ = false;

    TForm1& Form() { return *windows_.Form1; }

    // The program started in root/Старт, which holds three tagged files in mixed case,
    // things that are not listed, and subfolders; root/Другая is a second folder.
    void StartUnder(const fs::path& base) {
        // Every path in the test lives under this Folder, so the tests never touch files outside
        // it.
        root_ = std::make_unique<Folder>(base);
        start_ = *root_ / "Старт";
        // "folder.mp3" is a folder: it must appear among the subfolders and never among the files,
        // although its name ends in .mp3.
        for (const fs::path& folder : {start_, start_ / "sub", start_ / "Zeta", start_ / "alpha",
                                       start_ / "folder.mp3", *root_ / "Другая"}) {
            fs::create_directories(folder);
        }
        // The three listed files differ only in the case of their extension, so all of them must
        // be matched. The hidden file, the .txt file and the file named just "mp3" must stay out
        // of kStartFiles.
        WriteFile(start_ / "a.MP3", Mp3WithRussianRecord("Калинка", "Хор"));
        WriteFile(start_ / "B.mp3", Mp3WithRussianRecord("Катюша", "Ансамбль"));
        WriteFile(start_ / "c.Mp3", Mp3WithRussianRecord("Тройка", "Оркестр"));
        WriteFile(start_ / ".hidden.mp3", Mp3WithRussianRecord("Скрытый", ""));
        WriteFile(start_ / "notes.txt", "not music");
        WriteFile(start_ / "mp3", "no extension at all");
        WriteFile(start_ / "sub" / "inside.mp3", Mp3WithRussianRecord("Внутри", ""));
        WriteFile(*root_ / "Другая" / "x.mp3", Mp3WithRussianRecord("Икс", ""));
        WriteFile(*root_ / "Другая" / "Y.mp3", Mp3WithRussianRecord("Игрек", ""));

        // Set before CreateWindows, since the window's lists start on the folder the process is
        // in.
        inStart_ = std::make_unique<CurrentFolder>(start_);
        windows_ = CreateWindows();
        // Read before show() so the test can tell handlers made on construction from handlers made
        // on activation.
        handlersBeforeActivation_ = Form().ID3v1Tag || Form().ID3v2Tag;
        Form().show();
        // Later clicks and key presses need an active window; without this wait they could reach a
        // window that is not yet mapped.
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
    }

    // Undoes StartUnder in reverse order. The windows go first, while their folders and the
    // current folder still exist; then the process leaves start_; then the tree is released.
    void Stop() {
        windows_ = Windows();
        inStart_.reset();
        root_.reset();
    }

    // Both lists are in the order the window shows, which ignores letter case: "a", "B", "c" and
    // "alpha" … "Zeta".
    const QStringList kStartFiles{"a.MP3", "B.mp3", "c.Mp3"};
    const QStringList kStartSubfolders{"alpha", "folder.mp3", "sub", "Zeta"};

    // Checks the folder and the rows of both lists together. The folder list's rows are rebuilt
    // from the drive the list itself reports.
    void VerifyShowingStart() {
        QCOMPARE(Form().Dir.Folder(), start_);
        QCOMPARE(Texts(Form().Dir), FolderRows(Form().Dir.Drive(), start_, kStartSubfolders));
        QCOMPARE(Form().FileList.Folder(), start_);
        QCOMPARE(Texts(Form().FileList), kStartFiles);
    }

  private slots:
    void init() { StartUnder(QDir::tempPath().toStdString()); }
    void cleanup() { Stop(); }

    // The volume the selector reports must hold start_, and the folder list must agree with it. At
    // start the highlighted folder row is the start folder and no file is selected.
    void startsOnTheCurrentFolderItsVolumeAndItsMp3Files() {
        const fs::path volume = Form().drive.Drive();
        QVERIFY(IsWithin(start_, volume));
        QCOMPARE(Form().drive.currentText(), Shown(volume));
        QCOMPARE(Form().Dir.Drive(), volume);
        VerifyShowingStart();
        QCOMPARE(Form().Dir.currentItem()->text(), QStringLiteral("Старт"));
        QCOMPARE(SelectedTexts(Form().FileList), QStringList());
    }

    // ItemText gives a bare name with a zero-based index. With kStartFiles's order, index 1 is
    // "B.mp3", the one clicked.
    void answersTheBatchRunsQuestionsWithBareNames() {
        const FileListSource& list = Form().FileList;
        ClickRow(Form().FileList, "B.mp3");
        QCOMPARE(list.ItemCount(), 3);
        QCOMPARE(list.Folder(), start_);
        QCOMPARE(list.ItemText(1), fs::path("B.mp3"));
        QCOMPARE(list.ItemText(2), fs::path("c.Mp3"));
        QCOMPARE(list.IsSelected(0), false);
        QCOMPARE(list.IsSelected(1), true);
    }

    // Three ways to move: a double-click on a subfolder, a double-click on an ancestor row to go
    // back up, and Return on the current row. The file list must follow each time.
    void doubleClickOpensAFolderAndTheFileListFollows() {
        DoubleClickRow(Form().Dir, "sub");
        QCOMPARE(Form().Dir.Folder(), start_ / "sub");
        QCOMPARE(Texts(Form().Dir), FolderRows(Form().Dir.Drive(), start_ / "sub", {}));
        QCOMPARE(Form().FileList.Folder(), start_ / "sub");
        QCOMPARE(Texts(Form().FileList), QStringList{"inside.mp3"});

        DoubleClickRow(Form().Dir, "Старт");
        VerifyShowingStart();

        Form().Dir.setFocus();
        // The subfolders come last and in kStartSubfolders's order, so the last row is "Zeta".
        Form().Dir.setCurrentRow(Form().Dir.count() - 1);  // "Zeta"
        QTest::keyClick(&Form().Dir, Qt::Key_Return);
        QCOMPARE(Form().Dir.Folder(), start_ / "Zeta");
        QCOMPARE(Form().FileList.Folder(), start_ / "Zeta");
    }

    // The folder is removed after the lists were filled, so its row is still there to be
    // double-clicked. The MessageBoxAnswer must exist before the double-click, so that the box it
    // raises is answered and the test does not hang.
    void aFolderThatVanishedIsReportedAndTheListsStay() {
        ClickRow(Form().FileList, "B.mp3");
        fs::remove_all(start_ / "sub");
        MessageBoxAnswer answer;
        DoubleClickRow(Form().Dir, "sub");
        QVERIFY(answer.Seen());
        QCOMPARE(answer.Caption(), QStringLiteral("Kavrena"));
        QVERIFY2(answer.Text().contains(Shown(start_ / "sub")), qPrintable(answer.Text()));
        VerifyShowingStart();
        // The failed move leaves the file selection as it was.
        QCOMPARE(SelectedTexts(Form().FileList), QStringList{"B.mp3"});
        // The highlight is back on the folder shown, not on the one that failed.
        QCOMPARE(Form().Dir.currentItem()->text(), QStringLiteral("Старт"));
        QCOMPARE(Form().Dir.selectedItems().size(), 1);
        QCOMPARE(Form().Dir.selectedItems().constFirst()->text(), QStringLiteral("Старт"));
    }

    // Другая already holds x.mp3 and Y.mp3, so the Latin names close the list. The last three
    // folder rows are the new subfolders, because the path rows come before them.
    void namesSortAsInARussianDictionary() {
        const fs::path other = *root_ / "Другая";
        for (const char* name : {"яма.mp3", "ель.mp3", "Жук.mp3", "ёж.mp3", "Ёлка.mp3", "еж.mp3"})
            WriteFile(other / name, Mp3WithRussianRecord("", ""));
        for (const char* name : {"Яр", "ёрш", "Ель"})
            fs::create_directories(other / name);
        Form().Dir.SetFolder(other);
        // "ё" counts as "е", before it when the words are otherwise the same; Russian
        // names come before Latin ones.
        QCOMPARE(Texts(Form().FileList), (QStringList{"еж.mp3", "ёж.mp3", "Ёлка.mp3", "ель.mp3",
                                                      "Жук.mp3", "яма.mp3", "x.mp3", "Y.mp3"}));
        QCOMPARE(Texts(Form().Dir).mid(Texts(Form().Dir).size() - 3),
                 (QStringList{"Ель", "ёрш", "Яр"}));
    }

    // Names from old Windows archives, in code page 1251, are shown in it and still reach
    // the right file.
    void namesThatAreNotUtf8AreReadAsCodePage1251() {
        const fs::path folder = *root_ / "\xCF\xE0\xEF\xEA\xE0";  // "Папка"
        fs::create_directories(folder);
        const fs::path file = folder / "\xC5\xE6 \xE8 \xFF.mp3";  // "Еж и я.mp3"
        WriteFile(file, Mp3WithRussianRecord("Ёжик", ""));
        WriteFile(folder / "plain.mp3", Mp3WithRussianRecord("Ёжик", ""));
        // The folder list shows the root's subfolders, the byte-named one among them, before the
        // double-click below.
        Form().Dir.SetFolder(root_->Path());
        QVERIFY(Texts(Form().Dir).contains(QStringLiteral("Папка")));
        DoubleClickRow(Form().Dir, "Папка");
        QCOMPARE(Form().Dir.Folder(), folder);
        QCOMPARE(Texts(Form().FileList), (QStringList{"Еж и я.mp3", "plain.mp3"}));
        QVERIFY(Texts(Form().Dir).contains(QStringLiteral("Папка")));

        // Only the byte-named file is selected, so plain.mp3 checks that an unselected file is
        // left alone.
        ClickRow(Form().FileList, "Еж и я.mp3");
        RunReportAnswer answer;
        RunAndWait(Form(), answer);
        QCOMPARE(answer.Summary(), QStringList{kAllDone});
        // The run reached the file through its on-disk name and rewrote its record.
        QCOMPARE(RecordTitle(ReadFile(file)), std::string("'Ogik"));
        // plain.mp3 keeps its record exactly as written, bytes that this line builds with
        // Utf8ToCp1251.
        QCOMPARE(RecordTitle(ReadFile(folder / "plain.mp3")), Utf8ToCp1251("Ёжик"));
    }

    // "{root}" and "{start}" in paths and in "shows" are replaced inside the test, since the temp
    // paths are known only after init.
    void droppedOrNamedPathsAreShownAndSelected_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("dropped");  // else named on the command line
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("toldOf");  // names the message gives as not selected

        QTest::newRow("a file in another folder")
            << QStringList{"{root}/Другая/x.mp3"} << true << "{root}/Другая" << QStringList{"x.mp3"}
            << QStringList{};
        // "Еж.mp3" is the file written with a byte name at the start of the test; it sorts before
        // the Latin names.
        QTest::newRow("a folder: all its mp3 files")
            << QStringList{"{root}/Другая"} << true << "{root}/Другая"
            << QStringList{"Еж.mp3", "x.mp3", "Y.mp3"} << QStringList{};
        // The file of Другая and the text file are left unselected and must be named in the
        // message.
        QTest::newRow("files of two folders and a picture")
            << QStringList{"{start}/c.Mp3", "{start}/a.MP3", "{root}/Другая/x.mp3",
                           "{start}/notes.txt"}
            << true << "{start}" << QStringList{"a.MP3", "c.Mp3"}
            << QStringList{"x.mp3", "notes.txt"};
        // The percent escapes carry the raw bytes of the file written at the start of the test, so
        // the URL names it as it is stored on disk.
        QTest::newRow("a name in code page 1251")
            << QStringList{"{root}/Другая/%C5%E6.mp3"} << true << "{root}/Другая"
            << QStringList{"Еж.mp3"} << QStringList{};
        // These resolve from start_, the current folder, to root/Другая.
        QTest::newRow("relative paths, as a command line gives them")
            << QStringList{"../Другая/Y.mp3", "../Другая/x.mp3"} << false << "{root}/Другая"
            << QStringList{"x.mp3", "Y.mp3"} << QStringList{};
        QTest::newRow("the folder it started in")
            << QStringList{"."} << false << "{start}" << kStartFiles << QStringList{};
    }

    void droppedOrNamedPathsAreShownAndSelected() {
        QFETCH(QStringList, paths);
        QFETCH(bool, dropped);
        QFETCH(QString, shows);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, toldOf);
        // Written for every data row; the row for a whole folder expects it among the selected
        // files.
        WriteFile(*root_ / "Другая" / "\xC5\xE6.mp3", Mp3WithRussianRecord("Ёж", ""));
        // Replaces the placeholders with paths as the window shows them.
        const auto place = [this](QString text) {
            return text.replace("{root}", Shown(root_->Path())).replace("{start}", Shown(start_));
        };
        // Created before the drop or the call, so any message box raised is answered and recorded.
        MessageBoxAnswer answer;
        if (dropped) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& path : paths)
                urls << QUrl::fromEncoded(("file://" + place(path)).toUtf8());
            data.setUrls(urls);
            // Where a user lets go: over the file list, which passes drops to the window.
            QWidget* target = Form().FileList.viewport();
            // A real drag delivers the drop only after its enter event is accepted, so acceptance
            // is checked before the drop is sent.
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(target, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(target, &drop);
        } else {
            std::vector<fs::path> given;
            for (const QString& path : paths)
                given.push_back(place(path).toStdString());
            // Paths as a command line would hand them over, without URLs.
            Form().SelectPaths(given);
        }
        QCOMPARE(Form().Dir.Folder(), fs::path(place(shows).toStdString()));
        QCOMPARE(Form().FileList.Folder(), fs::path(place(shows).toStdString()));
        QCOMPARE(SelectedTexts(Form().FileList), selected);
        // A message appears exactly when some given path could not be selected.
        QCOMPARE(answer.Seen(), !toldOf.isEmpty());
        for (const QString& name : toldOf)
            QVERIFY2(answer.Text().contains(name), qPrintable(answer.Text()));
    }

    void theDriveListFollowsTheMountTable() {
        const fs::path startVolume = Form().drive.Drive();
        const fs::path stick = *root_ / "stick";
        fs::create_directories(stick / "Музыка");
        WriteFile(stick / "Музыка" / "s.mp3", Mp3WithRussianRecord("Эс", ""));
        // The process's real mount table in the kernel's mountinfo format. A copy of it with one
        // extra line stands for a system with a stick plugged in.
        const std::string table = ReadFile("/proc/self/mountinfo");
        // An added mountinfo line: id, parent id, device, root, mount point, options, the "-"
        // separator, file system type, source and super options. Its point is the stick folder, of
        // type vfat.
        const std::string plugged =
            table + "900 1 8:9 / " + stick.string() + " rw - vfat /dev/sdz1 rw\n";

        MessageBoxAnswer answer;
        // Refresh is given the table directly, so no real mount is needed.
        Form().drive.Refresh(VolumeTable(ParseMountTable(plugged), start_));
        QVERIFY(Form().drive.findText(Shown(stick)) >= 0);
        QCOMPARE(Form().drive.Drive(), startVolume);  // a new volume moves nothing
        VerifyShowingStart();
        // Choosing the new volume shows its root, since nothing was shown on it before.
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(stick)));
        QCOMPARE(Form().Dir.Folder(), stick);
        Form().Dir.SetFolder(stick / "Музыка");
        QCOMPARE(Texts(Form().FileList), QStringList{"s.mp3"});

        // Taken out while shown: the lists go to the volume that now holds its folder.
        Form().drive.Refresh(VolumeTable(ParseMountTable(table), start_));
        QCOMPARE(Form().drive.findText(Shown(stick)), -1);
        QCOMPARE(Form().drive.Drive(), startVolume);
        QCOMPARE(Form().drive.currentText(), Shown(startVolume));
        VerifyShowingStart();

        // Another stick at the same place, without that folder: its root is shown.
        fs::remove_all(stick / "Музыка");
        // Музыка is gone now, so the folder last shown on the stick no longer exists.
        Form().drive.Refresh(VolumeTable(ParseMountTable(plugged), start_));
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(stick)));
        QCOMPARE(Form().Dir.Folder(), stick);
        // Neither the removal of the shown volume nor the missing folder raised a message box.
        QVERIFY(!answer.Seen());
    }

    // The real mount table, as when a stick is plugged in: a bind mount stands in for it.
    void aVolumeMountedLaterAppearsAndGoesWhenUnmounted() {
        // mount(2) needs root here, so without it the test is skipped rather than failed.
        if (::geteuid() != 0) QSKIP("mounting needs root");
        const fs::path point = *root_ / "mounted";
        fs::create_directories(point);
        // A bind mount of Другая, so the point shows x.mp3 and Y.mp3.
        if (::mount((*root_ / "Другая").c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("this machine does not let the test mount");
        // Detaches the mount on every way out of the test, including QSKIP and failed checks,
        // which return early. After the explicit umount2 below, the destructor's second call fails
        // and is ignored.
        struct Unmount {
            fs::path point;
            ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
        } unmount{point};
        // Skipped when the bind mount's file system type is one the volume table leaves out.
        if (!VolumeTable::OfThisProcess().Holding(point))
            QSKIP("the folder's file system is not one the drive list shows");

        // No Refresh is called: QTRY keeps processing events for up to 5000 ms, so the selector
        // must notice the new mount on its own.
        QTRY_VERIFY_WITH_TIMEOUT(Form().drive.findText(Shown(point)) >= 0, 5000);
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(point)));
        QCOMPARE(Form().Dir.Folder(), point);
        QCOMPARE(Texts(Form().FileList), (QStringList{"x.mp3", "Y.mp3"}));

        // After the unmount the folder behind the point is empty, so the lists must return to
        // start_.
        QCOMPARE(::umount2(point.c_str(), MNT_DETACH), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Form().drive.findText(Shown(point)) == -1, 5000);
        VerifyShowingStart();
    }

    void qtsOwnDialogsSpeakRussian() {
        // Returns null when no toolkit translation was found, and QVERIFY2 then stops the test.
        QTranslator* translator = InstallToolkitTranslations();
        QVERIFY2(translator, "qt6-translations-l10n is not installed");
        // The box is built only to read its Yes button's translated text.
        QMessageBox box(QMessageBox::Question, "Kavrena", "?", QMessageBox::Yes | QMessageBox::No);
        const QString yes = box.button(QMessageBox::Yes)->text();
        QFileDialog dialog;
        // Asks for Qt's own dialog widgets, so its button box can be found. When it is missing,
        // open stays empty and the comparison fails instead of crashing.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        const QString open = buttons ? buttons->button(QDialogButtonBox::Open)->text() : QString();
        // The translator is removed before the comparisons. A failing QCOMPARE returns at once,
        // and the translator would otherwise stay installed.
        QCoreApplication::removeTranslator(translator);
        delete translator;
        QCOMPARE(yes, QStringLiteral("&Да"));
        QCOMPARE(open, QStringLiteral("&Открыть"));
    }

    void theOpenCommand_data() {
        // The "{root}" and "{start}" placeholders are replaced as in the drop test.
        QTest::addColumn<QString>("chosen");   // "" for a cancelled dialog
        QTest::addColumn<QString>("movesTo");  // "" when the lists stay
        QTest::addColumn<bool>("explains");

        QTest::newRow("a file in another folder") << "{root}/Другая/x.mp3"
                                                  << "{root}/Другая" << false;
        // Only the folder of the chosen name counts: a file that does not exist yet still moves
        // the lists.
        QTest::newRow("a new name in another folder") << "{root}/Другая/new.mp3"
                                                      << "{root}/Другая" << false;
        // The ".." is taken out before comparing, so the expected folder is {root}/Другая.
        QTest::newRow("a path with a detour") << "{start}/../Другая/Y.mp3"
                                              << "{root}/Другая" << false;
        // The lists stay on start_ and keep B.mp3 selected.
        QTest::newRow("a file in the folder shown") << "{start}/B.mp3"
                                                    << "" << false;
        QTest::newRow("cancelled") << ""
                                   << "" << false;
        QTest::newRow("a folder that does not exist") << "{root}/nowhere/x.mp3"
                                                      << "" << true;
        // /proc is a file system the volume table does not list, so no drive holds this folder.
        QTest::newRow("a folder on no listed volume") << "/proc/self/x.mp3"
                                                      << "" << true;
    }

    void theOpenCommand() {
        QFETCH(QString, chosen);
        QFETCH(QString, movesTo);
        QFETCH(bool, explains);
        const auto place = [this](QString text) {
            return fs::path(text.replace("{root}", Shown(root_->Path()))
                                .replace("{start}", Shown(start_))
                                .toStdString());
        };
        // Every target lies on the same volume as start_, so in no row does the drive change.
        const fs::path driveBefore = Form().drive.Drive();
        ClickRow(Form().FileList, "B.mp3");
        // Stands in for the file dialog: nullopt means cancelled, otherwise the placed path is
        // chosen. It captures chosen by reference, which lives until the end of the test.
        Form().OpenDialog1 = [&]() -> std::optional<fs::path> {
            if (chosen.isEmpty()) return std::nullopt;
            return place(chosen);
        };

        MessageBoxAnswer answer;
        // Created before the trigger, so an explaining message is answered and Seen reports it.
        Form().N2.trigger();

        QCOMPARE(answer.Seen(), explains);
        QCOMPARE(Form().drive.Drive(), driveBefore);
        if (movesTo.isEmpty()) {
            VerifyShowingStart();
            QCOMPARE(SelectedTexts(Form().FileList), QStringList{"B.mp3"});
        } else {
            QCOMPARE(Form().Dir.Folder(), place(movesTo));
            // The folder rows run from the unchanged drive down to the new folder, with no
            // subfolders.
            QCOMPARE(Texts(Form().Dir), FolderRows(driveBefore, place(movesTo), {}));
            QCOMPARE(Form().FileList.Folder(), place(movesTo));
            // Другая keeps its two files, and moving there clears the selection.
            QCOMPARE(Texts(Form().FileList), (QStringList{"x.mp3", "Y.mp3"}));
            QCOMPARE(SelectedTexts(Form().FileList), QStringList());
        }
    }

    // Needs two volumes from the listed ones. Without them the test is skipped.
    void anotherDriveMovesBothListsAndEachDriveKeepsItsFolder() {
        const std::optional<TwoVolumes> volumes = FindTwoVolumes();
        if (!volumes) QSKIP("no two writable folders on different listed volumes here");
        // The usual start under the temp folder is replaced by one on the first of the two
        // volumes.
        Stop();
        StartUnder(volumes->startBase);
        const fs::path startVolume = Form().drive.Drive();
        const Folder elsewhere(volumes->otherBase);
        WriteFile(elsewhere / "z.mp3", Mp3WithRussianRecord("Зет", ""));

        // Nothing was shown on the other volume yet, so both lists open on its root.
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(volumes->otherVolume)));
        QCOMPARE(Form().Dir.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), volumes->otherVolume);
        QCOMPARE(Form().FileList.Folder(), volumes->otherVolume);

        // The Open command moves the drive selector too.
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(startVolume)));
        VerifyShowingStart();
        // The chosen file lies on the other volume, so the selector has to move with the lists.
        Form().OpenDialog1 = [&] { return std::optional(elsewhere / "z.mp3"); };
        Form().N2.trigger();
        QCOMPARE(Form().drive.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), elsewhere.Path());
        QCOMPARE(Texts(Form().FileList), QStringList{"z.mp3"});

        // Each volume comes back on the folder last shown on it.
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(startVolume)));
        VerifyShowingStart();
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(volumes->otherVolume)));
        QCOMPARE(Form().Dir.Folder(), elsewhere.Path());
        QCOMPARE(Form().FileList.Folder(), elsewhere.Path());

        // A volume whose last folder has vanished (unmounted, or another stick mounted
        // there) comes back on its root, for the drive selector and for the Open command.
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(startVolume)));
        // Removed while another volume is shown, so the other volume's remembered folder is gone
        // when it is chosen again.
        fs::remove_all(elsewhere.Path());
        MessageBoxAnswer answer;
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(volumes->otherVolume)));
        QVERIFY(!answer.Seen());
        QCOMPARE(Form().drive.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), volumes->otherVolume);
        QCOMPARE(Form().FileList.Folder(), volumes->otherVolume);

        // Two separate folders on the other volume: the first is shown and then removed, the
        // second is opened afterwards.
        const Folder vanishing(volumes->otherBase);
        const Folder again(volumes->otherBase);
        WriteFile(again / "w.mp3", Mp3WithRussianRecord("Дубль", ""));
        Form().OpenDialog1 = [&] { return std::optional(vanishing / "v.mp3"); };
        Form().N2.trigger();
        QCOMPARE(Form().Dir.Folder(), vanishing.Path());
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(startVolume)));
        // vanishing is removed while start is shown, so the other volume's remembered folder is
        // gone when N2 is triggered again.
        fs::remove_all(vanishing.Path());
        Form().OpenDialog1 = [&] { return std::optional(again / "w.mp3"); };
        Form().N2.trigger();
        // The missing folder raises no message, and the lists go to the chosen file's folder.
        QVERIFY(!answer.Seen());
        QCOMPARE(Form().drive.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), again.Path());
        QCOMPARE(Texts(Form().FileList), QStringList{"w.mp3"});
    }

    void theButtonTransliteratesExactlyTheSelectedFiles() {
        // B.mp3's bytes are kept to prove that an unselected file is not rewritten.
        const std::string untouched = ReadFile(start_ / "B.mp3");
        ClickRow(Form().FileList, "a.MP3");
        // With Ctrl the second click adds to the selection instead of replacing it.
        ClickRow(Form().FileList, "c.Mp3", Qt::ControlModifier);
        QCOMPARE(SelectedTexts(Form().FileList), (QStringList{"a.MP3", "c.Mp3"}));

        RunReportAnswer answer;
        RunAndWait(Form(), answer);

        // When all files succeed, the report is a plain message and not the dialog with rows.
        QVERIFY(!answer.IsDialog());
        QCOMPARE(answer.Caption(), QStringLiteral("Kavrena"));
        QCOMPARE(answer.Summary(), QStringList{kAllDone});
        const std::string a = ReadFile(start_ / "a.MP3");
        const std::string c = ReadFile(start_ / "c.Mp3");
        // Example of the expected transliteration: "Калинка" and "Хор" become "Kalinka" and "Hor",
        // "Тройка" becomes "Troiyka" and "Оркестр" "Ork'estr".
        QCOMPARE(RecordTitle(a), std::string("Kalinka"));
        QCOMPARE(RecordArtist(a), std::string("Hor"));
        QCOMPARE(RecordTitle(c), std::string("Troiyka"));
        QCOMPARE(RecordArtist(c), std::string("Ork'estr"));
        QVERIFY(ReadFile(start_ / "B.mp3") == untouched);
    }

    void aFileThatFailsIsNamedInTheReportWithItsFullPath() {
        ClickRow(Form().FileList, "a.MP3");
        ClickRow(Form().FileList, "B.mp3", Qt::ControlModifier);
        // Removed after it was selected, so the list still offers it and the run meets a missing
        // file.
        fs::remove(start_ / "B.mp3");
        RunReportAnswer answer;
        RunAndWait(Form(), answer);
        QVERIFY(answer.IsDialog());
        QCOMPARE(answer.Caption(), QStringLiteral("Kavrena"));
        QCOMPARE(answer.Summary(),
                 QStringList{"Не все файлы транслитированы. Файлов с ошибками: 1 из 2."});
        // One row for each failed file: its full shown path and the reason.
        QCOMPARE(answer.Rows(), (QList<QStringList>{{Shown(start_ / "B.mp3"), "файл не найден"}}));
    }

    // Each trigger opens a modal window. ModalWatch clicks the first push button it finds, and
    // Acted confirms a window was there to close. After ten rounds of both, the same two objects
    // with the same contents must remain.
    void helpAndAboutLeaveTheSameOneHandlerOfEachKind() {
        QVERIFY(!handlersBeforeActivation_);
        QVERIFY(Form().ID3v1Tag && Form().ID3v2Tag);
        const TID3v1* id3v1 = Form().ID3v1Tag.get();
        const TID3v2* id3v2 = Form().ID3v2Tag.get();
        // A handler made anew could land at the old address; it would not keep these.
        Form().ID3v1Tag->Title = "kept";
        Form().ID3v2Tag->Title = "kept";
        for (int round = 0; round < 10; ++round) {
            for (QAction* item : {&Form().N6, &Form().N8}) {
                ModalWatch closeWithOk([](QWidget& modal) {
                    if (auto* ok = modal.findChild<QPushButton*>()) ok->click();
                });
                item->trigger();
                QVERIFY(closeWithOk.Acted());
                // A window manager gives the activation back to the main window.
                Form().activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&Form()));
            }
        }
        QCOMPARE(Form().ID3v1Tag.get(), id3v1);
        QCOMPARE(Form().ID3v2Tag.get(), id3v2);
        QCOMPARE(Form().ID3v1Tag->Title, std::string("kept"));
        QCOMPARE(Form().ID3v2Tag->Title, std::string("kept"));
    }

    // After N4 both handlers are released and the window is hidden.
    void exitEndsTheHandlersThenTheWindow() {
        QVERIFY(Form().ID3v1Tag && Form().ID3v2Tag);
        Form().N4.trigger();
        QVERIFY(!Form().ID3v1Tag);
        QVERIFY(!Form().ID3v2Tag);
        QVERIFY(!Form().isVisible());
    }
};

KAVRENA_UI_TEST(Unit1Test);

}  // namespace kavrena::test

#include "Unit1Test.moc"
