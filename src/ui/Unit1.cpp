/*
 * The main window and the program's start-up. Choosing a drive sets the folder list, and choosing
 * a folder fills the file list. The selected files go to a background BatchThread, together with
 * tag objects created on first activation and settings built from the menu's checks plus the
 * settings file; its Progress and Finished signals drive the bar and the closing report. An undo
 * runs on its own QThread and returns to UndoFinished. Closing during work is coordinated by the
 * asking_, finishedWhileAsking_, closeWhenDone_ and exiting_ flags. RunApplication checks for a
 * display, builds the windows, selects the paths given on the command line and enters the event
 * loop.
 */
#include "ui/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Runs.h"
#include "ui/ReportDialog.h"
#include "ui/Screenshots.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/WindowLook.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

const QColor kTextColour(19, 66, 117);
constexpr int kClientWidth = 429;
constexpr int kClientHeight = 385;

QString Caption() {
    return QString::fromUtf8(kApplicationTitle);
}

std::optional<fs::path> AskForFile(QWidget* owner) {
    // One file at a time, and it need not exist: only its folder matters here.
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled dialog, or one that returns no file, yields nullopt, and the caller then leaves
    // the lists as they are.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // encodeName gives the name in the local 8-bit encoding, so its bytes reach the filesystem
    // path unchanged.
    return fs::path(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

fs::path Absolute(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // If making the path absolute fails, the path is used as given. Either way it is normalised
    // lexically, so "a/./b/../c" becomes "a/c".
    return (error ? path : absolute).lexically_normal();
}

fs::path FolderOf(const fs::path& chosen) {
    // Resolved against the current directory first: "x.mp3" run from /home/u gives /home/u.
    return Absolute(chosen).parent_path();
}

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    // Symbolic links are resolved as far as the path exists, so a link and its target compare
    // equal with FileList.Folder(). If resolving fails, the absolute path is used.
    const fs::path canonical = fs::weakly_canonical(Absolute(path), error);
    return error ? Absolute(path) : canonical;
}

// The real bytes of a dropped file's name, which need not be UTF-8.
fs::path LocalPath(const QUrl& url) {
    // The fully encoded path stays plain ASCII with percent escapes; decoding only those escapes
    // yields the raw bytes, without any conversion to UTF-8.
    return fs::path(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

// A few names are told; a long list is cut.
constexpr int kNamesTold = 5;

QString NamesTold(const std::vector<fs::path>& paths) {
    QStringList names;
    for (const fs::path& path : paths) {
        if (names.size() == kNamesTold) {
            // With 7 paths, five names are quoted and a sixth entry counts the other 2. With
            // exactly five paths, the loop ends before adding any count.
            names << QStringLiteral("и ещё %1").arg(paths.size() - kNamesTold);
            break;
        }
        names << QStringLiteral("«%1»").arg(ShownPath(path));
    }
    return names.join(QStringLiteral(", "));
}

std::unique_ptr<FileListSource> PathsAsGiven(std::vector<fs::path> files) {
    return std::make_unique<PathList>(std::move(files));
}

// Qt ends the program when it cannot reach a display; the user is told plainly instead,
// with the command that needs none.
constexpr char kNoDisplay[] =
    "kavrena: дисплей не найден, окну негде показаться.\n"
    "kavrena: no display found, so the window cannot be shown.\n"
    "Без дисплея работает командная строка / the command line needs none:\n"
    "    kavrena-cli ПУТЬ...   (или ./run.sh ПУТЬ... в папке исходников)\n";

bool NoDisplayNamed() {
    // Any one of these variables being non-empty counts as a display being named, including an
    // explicit Qt platform choice.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name)) return false;
    }
    return true;
}

// A display is named but cannot be reached: Qt's fatal message ends the program here,
// without the abort and its core dump.
void OnStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Every message is printed while this handler is installed, which is only during
    // QApplication's construction; only a fatal one also ends the program.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type != QtFatalMsg) return;
    std::fputs(kNoDisplay, stderr);
    // _Exit ends the program at once, without atexit handlers and without returning to Qt's abort.
    std::_Exit(1);
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      client_(this),
      Dir(&client_),
      FileList(&client_),
      drive(&client_),
      MainMenu1(this),
      N1(QStringLiteral("Работа"), &MainMenu1),
      N2(QStringLiteral("Открыть"), this),
      N3(this),
      N4(QStringLiteral("Выход"), this),
      N5(QStringLiteral("Помощь"), &MainMenu1),
      N6(QStringLiteral("Как работать"), this),
      N7(this),
      N8(QStringLiteral("О программе"), this),
      N9(QStringLiteral("Отменить последнюю транслитерацию"), this),
      N10(QStringLiteral("Сохранять картинки и другие кадры"), this),
      N11(QStringLiteral("Схема"), &N1),
      N11Group(this),
      N12(QStringLiteral("Заменять кавычки, тире и знаки на ASCII"), this),
      N13(QStringLiteral("Переименовывать файлы"), this),
      OpenDialog1([this] { return AskForFile(this); }),
      BitBtn1(QStringLiteral("Транслитировать"), &client_),
      ProgressBar1(&client_),
      BitBtn2(QStringLiteral("Стоп"), &client_),
      RunFiles(PathsAsGiven) {
    // Custom window hints leave only a title and a close button; together with the fixed size set
    // below, the window cannot be resized.
    setWindowTitle(Caption());
    ApplyLook(*this, kTextColour, SansSerif11());

    N3.setSeparator(true);
    N7.setSeparator(true);
    // The menu starts from the file's values; after that, Choices() reads the checks back from the
    // items, so the menu holds the live choice.
    const MenuChoices saved = SavedChoices();
    N10.setCheckable(true);
    N10.setChecked(saved.keepFrames);
    for (const SchemeInfo& info : Schemes()) {
        // SchemeItems is filled in the order of Schemes(), and Choices() depends on that order to
        // turn an item's index back into its scheme. The item's data holds the scheme name that
        // N11Click saves.
        auto& item = SchemeItems.emplace_back(std::make_unique<QAction>(SchemeCaption(info), this));
        item->setCheckable(true);
        item->setChecked(info.scheme == saved.scheme);
        item->setData(
            QString::fromUtf8(info.name.data(), static_cast<qsizetype>(info.name.size())));
        // The action group is exclusive, so checking one scheme unchecks the others.
        N11Group.addAction(item.get());
        N11.addAction(item.get());
    }
    N12.setCheckable(true);
    N12.setChecked(saved.ascii);
    N12.setStatusTip(QStringLiteral("Для схемы classic; другие схемы пишут только ASCII всегда"));
    N13.setCheckable(true);
    N13.setChecked(saved.rename);
    N13.setStatusTip(
        QStringLiteral("Дать латинские имена и самим файлам; занятое имя получает "
                       "номер, отмена возвращает старые имена"));
    N1.addActions({&N2, &N9, &N10});
    N1.addMenu(&N11);
    N1.addActions({&N12, &N13, &N3, &N4});
    N5.addActions({&N6, &N7, &N8});
    MainMenu1.addMenu(&N1);
    MainMenu1.addMenu(&N5);
    setMenuBar(&MainMenu1);

    drive.setGeometry(8, 16, 145, 19);
    Dir.setGeometry(8, 40, 145, 289);
    FileList.setGeometry(160, 16, 257, 313);
    BitBtn1.setGeometry(128, 344, 145, 25);
    BitBtn1.setFont(SansSerif11(true));
    // From the lists' left edge to the file list's right one, on the button's line.
    ProgressBar1.setGeometry(8, 344, 333, 25);
    ProgressBar1.setFormat(QStringLiteral("%v из %m"));
    ProgressBar1.setAlignment(Qt::AlignCenter);
    // The bar and the stop button stay hidden until SetRunning(true) swaps them in for the run
    // button.
    ProgressBar1.hide();
    BitBtn2.setGeometry(344, 344, 73, 25);
    BitBtn2.hide();
    setAcceptDrops(true);
    setTabOrder(&Dir, &FileList);
    setTabOrder(&FileList, &drive);
    setTabOrder(&drive, &BitBtn1);
    Dir.setFocus();

    setCentralWidget(&client_);
    client_.setFixedSize(kClientWidth, kClientHeight);
    // A fixed client size with a fixed-size constraint makes adjustSize produce the final size,
    // which is then centred on the screen's available area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));

    connect(&drive, &DriveComboBox::Changed, this, &TForm1::driveChange);
    connect(&Dir, &FolderListBox::Changed, this, &TForm1::DirChange);
    connect(&BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(&BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    // Batch reports progress through Progress and reports the end of a run once through Finished;
    // both are handled on this window.
    connect(&Batch, &BatchThread::Progress, this, &TForm1::BatchProgress);
    connect(&Batch, &BatchThread::Finished, this, &TForm1::BatchFinished);
    connect(&drive, &DriveComboBox::VolumesChanged, this, &TForm1::VolumesChange);
    connect(&N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(&N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(&N6, &QAction::triggered, this, &TForm1::N6Click);
    connect(&N8, &QAction::triggered, this, &TForm1::N8Click);
    connect(&N9, &QAction::triggered, this, &TForm1::N9Click);
    connect(&N10, &QAction::triggered, this, &TForm1::N10Click);
    connect(&N11Group, &QActionGroup::triggered, this, &TForm1::N11Click);
    connect(&N12, &QAction::triggered, this, &TForm1::N12Click);
    connect(&N13, &QAction::triggered, this, &TForm1::N13Click);
}

TForm1::~TForm1() {
    // No report, no close: the run only has to end before the handlers do.
    Batch.disconnect(this);
    Batch.Stop();
    if (UndoThread) {
        UndoThread->disconnect(this);
        UndoThread->wait();
    }
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Every activation calls FormActivate, but it only creates the tag objects that are missing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm1::driveChange() {
    // When the folder list refuses the volume, the blocker keeps the reset from emitting Changed
    // and calling this handler again.
    if (Dir.SetDrive(drive.Drive())) return;
    // The folder list kept its folder and said why; the selector goes back to its volume.
    const QSignalBlocker quiet(drive);
    drive.SetDrive(Dir.Drive());
}

void TForm1::DirChange() {
    FileList.SetFolder(Dir.Folder());
}

void TForm1::FormActivate() {
    if (!ID3v1Tag) ID3v1Tag = std::make_unique<TID3v1>();
    if (!ID3v2Tag) ID3v2Tag = std::make_unique<TID3v2>();
}

void TForm1::BitBtn1Click() {
    // Not before the first activation, nor after Exit, nor twice at once.
    if (!ID3v1Tag || !ID3v2Tag || Busy()) return;
    // The list's current selection and the menu's current checks are fixed when the run starts;
    // changing them later does not affect this run.
    std::vector<fs::path> files = FileList.SelectedPaths();
    SetRunning(true);
    Batch.Start(RunFiles(std::move(files)), *ID3v1Tag, *ID3v2Tag, WindowRunSettings(Choices()),
                PathText(FileList.Folder()));
}

void TForm1::BitBtn2Click() {
    Batch.Stop();
    BitBtn2.setEnabled(false);  // the file in hand is finished first
}

// The maximum is set on every call, because SetRunning left the range at 0..0, which shows a busy
// bar.
void TForm1::BatchProgress(int done, int total) {
    ProgressBar1.setMaximum(total);
    ProgressBar1.setValue(done);
}

void TForm1::BatchFinished() {
    if (asking_) {  // the question whether to close is still open; its answer decides
        finishedWhileAsking_ = true;
        return;
    }
    // If a close was requested during the run, the window closes instead of showing the report.
    // The flag is cleared first so that closeEvent no longer defers the close.
    SetRunning(false);
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        close();
        return;
    }
    const RunOutcome& outcome = Batch.Outcome();
    // New names are shown and selected in the list before the report opens.
    if (outcome.run.result.renamed > 0) ShowNewNames(outcome.handled);
    ShowRunReport(this, outcome.run.result, outcome.handled,
                  ClosingNotes(outcome.run, outcome.settings));
}

void TForm1::SetRunning(bool running) {
    // The focused widget is saved on start and given focus back on finish. The stop button is
    // re-enabled on every call, because BitBtn2Click and N9Click disable it.
    if (running) focusBeforeRun_ = QApplication::focusWidget();
    for (QWidget* control : std::initializer_list<QWidget*>{&drive, &Dir, &FileList})
        control->setEnabled(!running);
    N2.setEnabled(!running);
    N9.setEnabled(!running);      // the last finished run is not the one going on
    ProgressBar1.setRange(0, 0);  // busy until the count is known
    ProgressBar1.setVisible(running);
    BitBtn2.setEnabled(true);
    BitBtn2.setVisible(running);
    BitBtn1.setVisible(!running);
    if (running) {
        BitBtn2.setFocus();
    } else if (focusBeforeRun_) {
        focusBeforeRun_->setFocus();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // An undo is never interrupted: the close is deferred, and UndoFinished calls close() once the
    // undo thread ends.
    if (UndoThread) {  // half an undo would leave a mix of old and new tags
        closeWhenDone_ = true;
        event->ignore();
        return;
    }
    if (Batch.Running() && !MayCloseDuringRun()) {
        // After "yes", closeWhenDone_ is set and exiting_ is kept, so the later close() from
        // BatchFinished still releases the tags if Exit started it. After "no", the Exit request
        // is dropped.
        if (!closeWhenDone_) exiting_ = false;  // the user chose to let the run go on
        event->ignore();
        return;
    }
    if (exiting_) {
        // Releasing the tags after Exit makes BitBtn1Click refuse to start any further run.
        ID3v1Tag.reset();
        ID3v2Tag.reset();
    }
    QMainWindow::closeEvent(event);
}

bool TForm1::MayCloseDuringRun() {
    if (closeWhenDone_) return false;  // already asked: it closes when the run has ended
    // The question box runs its own event loop, so Batch can finish meanwhile. asking_ makes
    // BatchFinished only set finishedWhileAsking_, and the answer is handled below.
    asking_ = true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, Caption(),
        QStringLiteral("Транслитерация ещё идёт: обработано файлов %1 из %2.\n"
                       "Остановить её после текущего файла и закрыть окно?")
            .arg(ProgressBar1.value())
            .arg(ProgressBar1.maximum()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    asking_ = false;
    const bool stop = answer == QMessageBox::Yes;
    // Finished while asking: after "yes" the window closes now with no report; after "no" the
    // deferred BatchFinished shows the report and the window stays open.
    if (finishedWhileAsking_) {
        finishedWhileAsking_ = false;
        if (stop) {
            SetRunning(false);
            return true;
        }
        BatchFinished();
        return false;
    }
    // Still running after "yes": the run is stopped after the current file, and BatchFinished then
    // closes the window.
    if (stop) {
        closeWhenDone_ = true;
        BitBtn2Click();
    }
    return false;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Drops are refused while a run or undo is busy, and only drags that carry URLs are taken.
    if (!Busy() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    std::vector<fs::path> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // URLs that are not local files are skipped without any message.
        if (url.isLocalFile()) paths.push_back(LocalPath(url));
    }
    event->acceptProposedAction();
    SelectPaths(paths);
}

void TForm1::SelectPaths(const std::vector<fs::path>& paths) {
    if (paths.empty() || Busy()) return;
    // Only the first path chooses the folder: its own folder if it is a directory, otherwise the
    // folder holding it. If that folder cannot be shown, nothing is selected.
    const fs::path first = Canonical(paths.front());
    if (!ShowFolder(IsDirectory(first) ? first : FolderOf(paths.front()))) return;
    const fs::path folder = FileList.Folder();
    std::vector<fs::path> names;
    std::vector<fs::path> elsewhere;
    for (const fs::path& path : paths) {
        // The shown folder itself selects every listed item; a file inside it is selected by name;
        // any other path is reported as not selected. For /a/x.mp3 and /b/y.mp3, only x.mp3 is
        // selected and /b/y.mp3 is named in the warning.
        if (IsDirectory(path) && Canonical(path) == folder) {
            for (int index = 0; index < FileList.ItemCount(); ++index)
                names.push_back(FileList.ItemText(index));
        } else if (!IsDirectory(path) && Canonical(FolderOf(path)) == folder) {
            names.push_back(path.filename());
        } else {
            elsewhere.push_back(path);
        }
    }
    // Names that Select could not select become full paths and are listed together with the paths
    // from other folders; the warning appears only if some path was left out.
    std::vector<fs::path> notSelected = FileList.Select(names);
    for (fs::path& name : notSelected)
        name = folder / name;
    notSelected.insert(notSelected.end(), elsewhere.begin(), elsewhere.end());
    if (notSelected.empty()) return;
    QMessageBox::warning(
        this, Caption(),
        QStringLiteral("Выбрать можно только .mp3 файлы одной папки, «%1». Не выбраны: %2.")
            .arg(ShownPath(folder), NamesTold(notSelected)));
}

bool TForm1::ShowFolder(const fs::path& folder) {
    if (!IsDirectory(folder)) {
        QMessageBox::warning(
            this, Caption(),
            QStringLiteral("Папки «%1» нет: списки остались на месте.").arg(ShownPath(folder)));
        return false;
    }
    // The checks run in order: the folder must exist, then lie on a listed volume, and the folder
    // list must accept that volume. The lists are changed only after all three checks pass.
    const std::optional<fs::path> volume = drive.VolumeHolding(folder);
    if (!volume) {
        QMessageBox::warning(
            this, Caption(),
            QStringLiteral(
                "Папка «%1» не лежит ни на одном диске из списка: списки остались на месте.")
                .arg(ShownPath(folder)));
        return false;
    }
    drive.SetDrive(*volume);
    // The folder list could not show that volume's folder and has said so.
    if (Dir.Drive() != *volume) return false;
    return Dir.SetFolder(folder) && FileList.SetFolder(folder);
}

void TForm1::N2Click() {
    const std::optional<fs::path> chosen = OpenDialog1();
    // The dialog takes names of files that do not exist, in folders that may not either.
    if (chosen) ShowFolder(FolderOf(*chosen));
}

void TForm1::N4Click() {
    // exiting_ marks a close that came from the Exit item, as opposed to the title bar; closeEvent
    // uses it to release the tag objects.
    exiting_ = true;
    close();
}

void TForm1::VolumesChange() {
    Dir.SetVolumes(drive.Volumes());
    // The volume shown has gone: the lists follow the selector to the one now there.
    if (drive.Drive() != Dir.Drive()) driveChange();
}

void TForm1::N6Click() {
    // help and AboutBox are set by CreateWindows; until then these menu items do nothing.
    if (help) help->exec();
}

void TForm1::N8Click() {
    if (AboutBox) AboutBox->exec();
}

void TForm1::N9Click() {
    if (Busy()) return;
    SetRunning(true);
    // The undo runs on its own thread, and undone_ is written there and read only after
    // UndoFinished has waited for that thread.
    BitBtn2.setEnabled(false);  // an undo goes to its end
    UndoThread.reset(QThread::create([this] { undone_ = UndoLastRun(); }));
    // finished is emitted from the worker thread, so UndoFinished runs later on this window's
    // thread.
    connect(UndoThread.get(), &QThread::finished, this, &TForm1::UndoFinished);
    UndoThread->start();
}

void TForm1::UndoFinished() {
    // The guard ignores a second call after the thread is gone; wait() makes sure the thread has
    // ended before it is deleted.
    if (!UndoThread) return;
    UndoThread->wait();
    UndoThread.reset();
    SetRunning(false);
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        close();
        return;
    }
    // The list is reread only when the undo gave names back.
    if (TellUndo(this, undone_)) FileList.Reread();
}

void TForm1::N10Click(bool checked) {
    // Each toggle is written to the settings file as soon as it is clicked, so the command line
    // sees it too.
    RememberSwitch(this, kKeepFramesKey, checked);
}

void TForm1::N11Click(QAction* item) {
    // The scheme's name stored in the item's data is what the settings file records.
    RememberChoice(this, kSchemeKey, item->data().toString().toStdString());
}

void TForm1::N12Click(bool checked) {
    RememberSwitch(this, kAsciiKey, checked);
}

void TForm1::N13Click(bool checked) {
    RememberSwitch(this, kRenameKey, checked);
}

MenuChoices TForm1::Choices() const {
    // If no scheme item is checked, the scheme stays Classic.
    MenuChoices choices{N10.isChecked(), Scheme::Classic, N12.isChecked(), N13.isChecked()};
    for (std::size_t i = 0; i < SchemeItems.size(); ++i) {
        if (SchemeItems[i]->isChecked()) choices.scheme = Schemes()[i].scheme;
    }
    return choices;
}

void TForm1::ShowNewNames(const std::vector<FileReport>& handled) {
    std::vector<fs::path> names;
    for (const FileReport& report : handled) {
        // Folders are skipped. A file is listed under its new name when it was renamed, and under
        // its own name otherwise.
        if (report.folder) continue;
        const fs::path& now = report.renamedTo.empty() ? report.path : report.renamedTo;
        names.push_back(now.filename());
    }
    // If the list cannot be reread, nothing is selected.
    if (!FileList.Reread()) return;
    FileList.Select(names);
}

Windows CreateWindows() {
    Windows windows;
    windows.Form1 = std::make_unique<TForm1>();
    // About and help are parented to the main window, so Qt deletes them with it; the raw pointers
    // are only shared, not owned.
    windows.AboutBox = new TAboutBox(windows.Form1.get());
    windows.help = new Thelp(windows.Form1.get());
    windows.Form1->AboutBox = windows.AboutBox;
    windows.Form1->help = windows.help;
    return windows;
}

QTranslator* InstallToolkitTranslations() {
    // The translator is parented to the application. If loading or installing it fails, it is
    // deleted and nullptr is returned, and the caller only logs a warning.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

int RunApplication(int& argc, char** argv) {
    // This is checked before QApplication exists, because constructing it without any display
    // would end the program.
    if (NoDisplayNamed()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    // The start-up handler covers only QApplication's construction; the previous handler is
    // restored right after.
    const QtMessageHandler usual = qInstallMessageHandler(OnStartUpMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(usual);
    QApplication::setApplicationName(Caption());
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (!InstallToolkitTranslations())
        qWarning("kavrena: Qt's Russian translations are missing; its dialogs speak English");
    const Windows windows = CreateWindows();
    windows.Form1->show();
    // Qt has taken its own options out; the rest are files and folders ("Open with").
    windows.Form1->SelectPaths(std::vector<fs::path>(argv + 1, argv + argc));
    // Screenshots are scheduled after showing the window and selecting the command-line paths, so
    // the first picture includes that selection.
    SaveScreenshotsIfAsked(windows);
    return QApplication::exec();
}

}  // namespace kavrena
