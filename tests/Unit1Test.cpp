// The main window, driven as a user would: started in a folder, its lists moved by clicks,
// by the drive selector and by the Open command, its button run over selected files.

#include "ui/Unit1.h"

#include <QApplication>
#include <QTest>

#include "UiTest.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;

const QString kAllDone = QStringLiteral("Все файлы успешно транслитированы!");

void ClickRow(QListWidget& list, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                      list.visualItemRect(found[0]).center());
}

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
    QStringList rows{Shown(volume)};
    for (const fs::path& step : folder.lexically_relative(volume)) {
        if (step != ".") rows << Shown(step);
    }
    return rows + subfolders;
}

}  // namespace

class Unit1Test : public QObject {
    Q_OBJECT

    std::unique_ptr<Folder> root_;
    fs::path start_;
    std::unique_ptr<CurrentFolder> inStart_;
    Windows windows_;
    bool handlersBeforeActivation_ = false;

    TForm1& Form() { return *windows_.Form1; }

    // The program started in root/Старт, which holds three tagged files in mixed case,
    // things that are not listed, and subfolders; root/Другая is a second folder.
    void StartUnder(const fs::path& base) {
        root_ = std::make_unique<Folder>(base);
        start_ = *root_ / "Старт";
        for (const fs::path& folder : {start_, start_ / "sub", start_ / "Zeta", start_ / "alpha",
                                       start_ / "folder.mp3", *root_ / "Другая"}) {
            fs::create_directories(folder);
        }
        WriteFile(start_ / "a.MP3", Mp3WithRussianRecord("Калинка", "Хор"));
        WriteFile(start_ / "B.mp3", Mp3WithRussianRecord("Катюша", "Ансамбль"));
        WriteFile(start_ / "c.Mp3", Mp3WithRussianRecord("Тройка", "Оркестр"));
        WriteFile(start_ / ".hidden.mp3", Mp3WithRussianRecord("Скрытый", ""));
        WriteFile(start_ / "notes.txt", "not music");
        WriteFile(start_ / "mp3", "no extension at all");
        WriteFile(start_ / "sub" / "inside.mp3", Mp3WithRussianRecord("Внутри", ""));
        WriteFile(*root_ / "Другая" / "x.mp3", Mp3WithRussianRecord("Икс", ""));
        WriteFile(*root_ / "Другая" / "Y.mp3", Mp3WithRussianRecord("Игрек", ""));

        inStart_ = std::make_unique<CurrentFolder>(start_);
        windows_ = CreateWindows();
        handlersBeforeActivation_ = Form().ID3v1Tag || Form().ID3v2Tag;
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
    }

    void Stop() {
        windows_ = Windows();
        inStart_.reset();
        root_.reset();
    }

    const QStringList kStartFiles{"a.MP3", "B.mp3", "c.Mp3"};
    const QStringList kStartSubfolders{"alpha", "folder.mp3", "sub", "Zeta"};

    void VerifyShowingStart() {
        QCOMPARE(Form().Dir.Folder(), start_);
        QCOMPARE(Texts(Form().Dir), FolderRows(Form().Dir.Drive(), start_, kStartSubfolders));
        QCOMPARE(Form().FileList.Folder(), start_);
        QCOMPARE(Texts(Form().FileList), kStartFiles);
    }

  private slots:
    void init() { StartUnder(QDir::tempPath().toStdString()); }
    void cleanup() { Stop(); }

    void startsOnTheCurrentFolderItsVolumeAndItsMp3Files() {
        const fs::path volume = Form().drive.Drive();
        QVERIFY(IsWithin(start_, volume));
        QCOMPARE(Form().drive.currentText(), Shown(volume));
        QCOMPARE(Form().Dir.Drive(), volume);
        VerifyShowingStart();
        QCOMPARE(Form().Dir.currentItem()->text(), QStringLiteral("Старт"));
        QCOMPARE(SelectedTexts(Form().FileList), QStringList());
    }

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

    void doubleClickOpensAFolderAndTheFileListFollows() {
        DoubleClickRow(Form().Dir, "sub");
        QCOMPARE(Form().Dir.Folder(), start_ / "sub");
        QCOMPARE(Texts(Form().Dir), FolderRows(Form().Dir.Drive(), start_ / "sub", {}));
        QCOMPARE(Form().FileList.Folder(), start_ / "sub");
        QCOMPARE(Texts(Form().FileList), QStringList{"inside.mp3"});

        DoubleClickRow(Form().Dir, "Старт");
        VerifyShowingStart();

        Form().Dir.setFocus();
        Form().Dir.setCurrentRow(Form().Dir.count() - 1);  // "Zeta"
        QTest::keyClick(&Form().Dir, Qt::Key_Return);
        QCOMPARE(Form().Dir.Folder(), start_ / "Zeta");
        QCOMPARE(Form().FileList.Folder(), start_ / "Zeta");
    }

    void aFolderThatVanishedIsReportedAndTheListsStay() {
        ClickRow(Form().FileList, "B.mp3");
        fs::remove_all(start_ / "sub");
        MessageBoxAnswer answer;
        DoubleClickRow(Form().Dir, "sub");
        QVERIFY(answer.Seen());
        QCOMPARE(answer.Caption(), QStringLiteral("Kavrena"));
        QVERIFY2(answer.Text().contains(Shown(start_ / "sub")), qPrintable(answer.Text()));
        VerifyShowingStart();
        QCOMPARE(SelectedTexts(Form().FileList), QStringList{"B.mp3"});
    }

    void theOpenCommand_data() {
        QTest::addColumn<QString>("chosen");   // "" for a cancelled dialog
        QTest::addColumn<QString>("movesTo");  // "" when the lists stay
        QTest::addColumn<bool>("explains");

        QTest::newRow("a file in another folder") << "{root}/Другая/x.mp3"
                                                  << "{root}/Другая" << false;
        QTest::newRow("a new name in another folder") << "{root}/Другая/new.mp3"
                                                      << "{root}/Другая" << false;
        QTest::newRow("a path with a detour") << "{start}/../Другая/Y.mp3"
                                              << "{root}/Другая" << false;
        QTest::newRow("a file in the folder shown") << "{start}/B.mp3"
                                                    << "" << false;
        QTest::newRow("cancelled") << ""
                                   << "" << false;
        QTest::newRow("a folder that does not exist") << "{root}/nowhere/x.mp3"
                                                      << "" << true;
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
        const fs::path driveBefore = Form().drive.Drive();
        ClickRow(Form().FileList, "B.mp3");
        Form().OpenDialog1 = [&]() -> std::optional<fs::path> {
            if (chosen.isEmpty()) return std::nullopt;
            return place(chosen);
        };

        MessageBoxAnswer answer;
        Form().N2.trigger();

        QCOMPARE(answer.Seen(), explains);
        QCOMPARE(Form().drive.Drive(), driveBefore);
        if (movesTo.isEmpty()) {
            VerifyShowingStart();
            QCOMPARE(SelectedTexts(Form().FileList), QStringList{"B.mp3"});
        } else {
            QCOMPARE(Form().Dir.Folder(), place(movesTo));
            QCOMPARE(Texts(Form().Dir), FolderRows(driveBefore, place(movesTo), {}));
            QCOMPARE(Form().FileList.Folder(), place(movesTo));
            QCOMPARE(Texts(Form().FileList), (QStringList{"x.mp3", "Y.mp3"}));
            QCOMPARE(SelectedTexts(Form().FileList), QStringList());
        }
    }

    void anotherDriveMovesBothListsAndEachDriveKeepsItsFolder() {
        const std::optional<TwoVolumes> volumes = FindTwoVolumes();
        if (!volumes) QSKIP("no two writable folders on different listed volumes here");
        Stop();
        StartUnder(volumes->startBase);
        const fs::path startVolume = Form().drive.Drive();
        const Folder elsewhere(volumes->otherBase);
        WriteFile(elsewhere / "z.mp3", Mp3WithRussianRecord("Зет", ""));

        Form().drive.setCurrentIndex(Form().drive.findText(Shown(volumes->otherVolume)));
        QCOMPARE(Form().Dir.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), volumes->otherVolume);
        QCOMPARE(Form().FileList.Folder(), volumes->otherVolume);

        // The Open command moves the drive selector too.
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(startVolume)));
        VerifyShowingStart();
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
        fs::remove_all(elsewhere.Path());
        MessageBoxAnswer answer;
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(volumes->otherVolume)));
        QVERIFY(!answer.Seen());
        QCOMPARE(Form().drive.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), volumes->otherVolume);
        QCOMPARE(Form().FileList.Folder(), volumes->otherVolume);

        const Folder vanishing(volumes->otherBase);
        const Folder again(volumes->otherBase);
        WriteFile(again / "w.mp3", Mp3WithRussianRecord("Дубль", ""));
        Form().OpenDialog1 = [&] { return std::optional(vanishing / "v.mp3"); };
        Form().N2.trigger();
        QCOMPARE(Form().Dir.Folder(), vanishing.Path());
        Form().drive.setCurrentIndex(Form().drive.findText(Shown(startVolume)));
        fs::remove_all(vanishing.Path());
        Form().OpenDialog1 = [&] { return std::optional(again / "w.mp3"); };
        Form().N2.trigger();
        QVERIFY(!answer.Seen());
        QCOMPARE(Form().drive.Drive(), volumes->otherVolume);
        QCOMPARE(Form().Dir.Folder(), again.Path());
        QCOMPARE(Texts(Form().FileList), QStringList{"w.mp3"});
    }

    void theButtonTransliteratesExactlyTheSelectedFiles() {
        const std::string untouched = ReadFile(start_ / "B.mp3");
        ClickRow(Form().FileList, "a.MP3");
        ClickRow(Form().FileList, "c.Mp3", Qt::ControlModifier);
        QCOMPARE(SelectedTexts(Form().FileList), (QStringList{"a.MP3", "c.Mp3"}));

        RunReportAnswer answer;
        RunAndWait(Form(), answer);

        QVERIFY(!answer.IsDialog());
        QCOMPARE(answer.Caption(), QStringLiteral("Kavrena"));
        QCOMPARE(answer.Summary(), QStringList{kAllDone});
        const std::string a = ReadFile(start_ / "a.MP3");
        const std::string c = ReadFile(start_ / "c.Mp3");
        QCOMPARE(RecordTitle(a), std::string("Kalinka"));
        QCOMPARE(RecordArtist(a), std::string("Hor"));
        QCOMPARE(RecordTitle(c), std::string("Troiyka"));
        QCOMPARE(RecordArtist(c), std::string("Ork'estr"));
        QVERIFY(ReadFile(start_ / "B.mp3") == untouched);
    }

    void aFileThatFailsIsNamedInTheReportWithItsFullPath() {
        ClickRow(Form().FileList, "a.MP3");
        ClickRow(Form().FileList, "B.mp3", Qt::ControlModifier);
        fs::remove(start_ / "B.mp3");
        RunReportAnswer answer;
        RunAndWait(Form(), answer);
        QVERIFY(answer.IsDialog());
        QCOMPARE(answer.Caption(), QStringLiteral("Kavrena"));
        QCOMPARE(answer.Summary(),
                 QStringList{"Не все файлы транслитированы. Файлов с ошибками: 1 из 2."});
        QCOMPARE(answer.Rows(), (QList<QStringList>{{Shown(start_ / "B.mp3"), "файл не найден"}}));
    }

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
