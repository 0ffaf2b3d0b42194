#include "ui/Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <system_error>

#include "platform/FileSystem.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Runs.h"
#include "ui/RunMenu.h"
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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fs::path(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

void ShowClosingMessage(QWidget* owner, const JournaledRun& run, const Settings& settings) {
    QMessageBox box(run.result.failures.empty() ? QMessageBox::Information : QMessageBox::Warning,
                    Caption(), QString::fromStdString(ClosingText(run, settings)), QMessageBox::Ok,
                    owner);
    box.exec();
}

fs::path FolderOf(const fs::path& chosen) {
    std::error_code error;
    const fs::path absolute = fs::absolute(chosen, error);
    return (error ? chosen : absolute).lexically_normal().parent_path();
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
      OpenDialog1([this] { return AskForFile(this); }),
      BitBtn1(QStringLiteral("Транслитировать"), &client_) {
    setWindowTitle(Caption());
    ApplyLook(*this, kTextColour, SansSerif11());

    N3.setSeparator(true);
    N7.setSeparator(true);
    N10.setCheckable(true);
    N10.setChecked(KeepFramesChosen());
    N1.addActions({&N2, &N9, &N10, &N3, &N4});
    N5.addActions({&N6, &N7, &N8});
    MainMenu1.addMenu(&N1);
    MainMenu1.addMenu(&N5);
    setMenuBar(&MainMenu1);

    drive.setGeometry(8, 16, 145, 19);
    Dir.setGeometry(8, 40, 145, 289);
    FileList.setGeometry(160, 16, 257, 313);
    BitBtn1.setGeometry(128, 344, 145, 25);
    BitBtn1.setFont(SansSerif11(true));
    setTabOrder(&Dir, &FileList);
    setTabOrder(&FileList, &drive);
    setTabOrder(&drive, &BitBtn1);
    Dir.setFocus();

    setCentralWidget(&client_);
    client_.setFixedSize(kClientWidth, kClientHeight);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));

    connect(&drive, &DriveComboBox::Changed, this, &TForm1::driveChange);
    connect(&Dir, &FolderListBox::Changed, this, &TForm1::DirChange);
    connect(&BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(&N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(&N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(&N6, &QAction::triggered, this, &TForm1::N6Click);
    connect(&N8, &QAction::triggered, this, &TForm1::N8Click);
    connect(&N9, &QAction::triggered, this, &TForm1::N9Click);
    connect(&N10, &QAction::triggered, this, &TForm1::N10Click);
}

TForm1::~TForm1() = default;

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm1::driveChange() {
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
    if (!ID3v1Tag || !ID3v2Tag) return;  // not before the first activation, nor after Exit
    const Settings settings = WindowRunSettings(N10.isChecked());
    const JournaledRun run = TransliterateJournaled(FileList, *ID3v1Tag, *ID3v2Tag, settings,
                                                    FileList.Folder().string());
    ShowClosingMessage(this, run, settings);
}

void TForm1::N2Click() {
    const std::optional<fs::path> chosen = OpenDialog1();
    if (!chosen) return;
    // The dialog takes names of files that do not exist, in folders that may not either.
    const fs::path folder = FolderOf(*chosen);
    if (!IsDirectory(folder)) {
        QMessageBox::warning(
            this, Caption(),
            QStringLiteral("Папки «%1» нет: списки остались на месте.").arg(ShownPath(folder)));
        return;
    }
    const std::optional<fs::path> volume = drive.VolumeHolding(folder);
    if (!volume) {
        QMessageBox::warning(
            this, Caption(),
            QStringLiteral(
                "Папка «%1» не лежит ни на одном диске из списка: списки остались на месте.")
                .arg(ShownPath(folder)));
        return;
    }
    drive.SetDrive(*volume);
    // The folder list could not show that volume's folder and has said so.
    if (Dir.Drive() != *volume) return;
    Dir.SetFolder(folder);
    FileList.SetFolder(folder);
}

void TForm1::N4Click() {
    ID3v1Tag.reset();
    ID3v2Tag.reset();
    close();
}

void TForm1::N6Click() {
    if (help) help->exec();
}

void TForm1::N8Click() {
    if (AboutBox) AboutBox->exec();
}

void TForm1::N9Click() {
    UndoLastRun(this);
}

void TForm1::N10Click(bool checked) {
    RememberKeepFrames(this, checked);
}

Windows CreateWindows() {
    Windows windows;
    windows.Form1 = std::make_unique<TForm1>();
    windows.AboutBox = new TAboutBox(windows.Form1.get());
    windows.help = new Thelp(windows.Form1.get());
    windows.Form1->AboutBox = windows.AboutBox;
    windows.Form1->help = windows.help;
    return windows;
}

int RunApplication(int& argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(Caption());
    const Windows windows = CreateWindows();
    windows.Form1->show();
    SaveScreenshotsIfAsked(windows);
    return QApplication::exec();
}

}  // namespace kavrena
