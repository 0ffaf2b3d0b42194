#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "ui/ListControls.h"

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
    // The system's open-file dialog: the chosen path, nothing when cancelled. Replaceable,
    // so that a test can answer it.
    std::function<std::optional<std::filesystem::path>()> OpenDialog1;
    QPushButton BitBtn1;
    std::unique_ptr<TID3v1> ID3v1Tag;
    std::unique_ptr<TID3v2> ID3v2Tag;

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

  protected:
    void changeEvent(QEvent* event) override;
};

// The program's windows in the order start-up makes them.
struct Windows {
    std::unique_ptr<TForm1> Form1;
    TAboutBox* AboutBox = nullptr;  // owned by Form1
    Thelp* help = nullptr;          // owned by Form1
};

// Form1, then AboutBox, then help; only Form1 is to be shown.
Windows CreateWindows();

// The program: the application titled "Kavrena", its windows, and the event loop until the
// main window closes.
int RunApplication(int& argc, char** argv);

}  // namespace kavrena
