#pragma once

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "ui/BatchThread.h"
#include "ui/ListControls.h"
#include "ui/RunMenu.h"
#include "ui/WindowLook.h"

class QTranslator;

namespace kavrena {

class TAboutBox;
class Thelp;

// The main window: pick a drive, a folder and the files in it, then press the button.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

  private:
    // Under the menu bar; the controls stand on it at their fixed positions.
    QWidget client_;

  public:
    FolderListBox Dir;
    FileListBox FileList;
    DriveComboBox drive;
    QMenuBar MainMenu1;
    QMenu N1;
    QAction N2;
    QAction N3;
    QAction N4;
    QMenu N5;
    QAction N6;
    QAction N7;
    QAction N8;
    QAction N9;   // "Отменить последнюю транслитерацию"
    QAction N10;  // "Сохранять картинки и другие кадры", checkable
    QMenu N11;    // "Схема": a radio item a scheme, in the order of Schemes()
    QActionGroup N11Group;
    std::vector<std::unique_ptr<QAction>> SchemeItems;
    QAction N12;  // "Заменять кавычки, тире и знаки на ASCII", checkable
    QAction N13;  // "Переименовывать файлы", checkable
    // The system's open-file dialog: the chosen path, nothing when cancelled. Replaceable,
    // so that a test can answer it.
    std::function<std::optional<std::filesystem::path>()> OpenDialog1;
    PushButton BitBtn1;
    // In the button's place while a run goes on: how far it is, and the way to stop it.
    QProgressBar ProgressBar1;
    PushButton BitBtn2;
    std::unique_ptr<TID3v1> ID3v1Tag;
    std::unique_ptr<TID3v2> ID3v2Tag;
    // The files a run goes through, taken from the selection when the button is pressed.
    // Replaceable, so that a test can hand out slow ones.
    std::function<std::unique_ptr<FileListSource>(std::vector<std::filesystem::path>)> RunFiles;
    // After the handlers: it ends, waiting for the file in hand, before they go.
    BatchThread Batch;
    // An undo from the menu goes on beside the window as a run does, to its end.
    std::unique_ptr<QThread> UndoThread;

    // The windows the menu "Помощь" shows; start-up makes them after this one, as its
    // children, so they centre over it and end with it.
    TAboutBox* AboutBox = nullptr;
    Thelp* help = nullptr;

    void driveChange();
    void DirChange();
    void FormActivate();
    void BitBtn1Click();
    void N2Click();
    void N4Click();
    void N6Click();
    void N8Click();
    void N9Click();
    void N10Click(bool checked);
    void N11Click(QAction* item);
    void N12Click(bool checked);
    void N13Click(bool checked);
    // The menu's choices for the next run.
    MenuChoices Choices() const;
    void BitBtn2Click();
    void BatchProgress(int done, int total);
    void BatchFinished();
    void UndoFinished();
    // A run or an undo goes on.
    bool Busy() const { return Batch.Running() || UndoThread != nullptr; }
    void VolumesChange();

    // Files and folders dropped on the window or named when it starts: their folder is
    // shown and they are selected (for a folder, all its .mp3 files). The rest is named.
    void SelectPaths(const std::vector<std::filesystem::path>& paths);
    // The window's look while a run goes on: a progress bar and "Стоп" in the button's
    // place, the lists and the Open and Undo commands out of reach.
    void SetRunning(bool running);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The three lists moved to the folder as the Open command does; false, said why, when
    // they could not be.
    bool ShowFolder(const std::filesystem::path& folder);
    // Whether to close now; on "yes" the run stops after the file in hand, and the window
    // closes when it has.
    bool MayCloseDuringRun();
    // The file list read again after a run that renamed files, the run's files selected
    // under the names they now have.
    void ShowNewNames(const std::vector<FileReport>& handled);

    bool exiting_ = false;
    bool closeWhenDone_ = false;
    bool asking_ = false;
    bool finishedWhileAsking_ = false;
    QPointer<QWidget> focusBeforeRun_;
    WindowUndo undone_;  // written by the undo's thread, read when it has ended
};

// The program's windows in the order start-up makes them.
struct Windows {
    std::unique_ptr<TForm1> Form1;
    TAboutBox* AboutBox = nullptr;  // owned by Form1
    Thelp* help = nullptr;          // owned by Form1
};

// Form1, then AboutBox, then help; only Form1 is to be shown.
Windows CreateWindows();

// Qt's own dialogs and buttons in Russian, as the rest of the window; null when the
// translations are not installed.
QTranslator* InstallToolkitTranslations();

// The program: the application titled "Kavrena", its windows, and the event loop until the
// main window closes. Paths given on the command line start selected.
int RunApplication(int& argc, char** argv);

}  // namespace kavrena
