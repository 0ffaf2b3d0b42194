#pragma once

// Support for the window tests: registration of the Qt Test classes, folders to start the
// program in, small MP3 files, and answers to modal windows.

#include <QtTest/qtestcase.h>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

class QAction;
class QListWidget;
class QWidget;

namespace kavrena::test {

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<UiTestFactory>& UiTests();

struct RegisterUiTest {
    explicit RegisterUiTest(UiTestFactory factory) { UiTests().push_back(std::move(factory)); }
};

#define KAVRENA_UI_TEST(TestClass)                                   \
    static const kavrena::test::RegisterUiTest kRegister##TestClass( \
        [] { return std::make_unique<TestClass>(); })

// A fresh folder, canonical (the lists show canonical paths), removed with its contents.
class Folder {
  public:
    explicit Folder(const std::filesystem::path& under);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The process's current folder, moved for the life of the object.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// Some bytes of fake MPEG audio, then an ID3v1 record whose title and artist are given in
// UTF-8 and stored in code page 1251.
std::string Mp3WithRussianRecord(std::string_view titleUtf8, std::string_view artistUtf8);
std::string RecordTitle(std::string_view file);  // the title field, zeros and spaces cut off
std::string RecordArtist(std::string_view file);

// Two writable folders on different listed volumes, for the tests that change drives; empty
// when this machine has no such pair.
struct TwoVolumes {
    std::filesystem::path startBase;  // start the program under this one
    std::filesystem::path otherBase;
    std::filesystem::path otherVolume;
};
std::optional<TwoVolumes> FindTwoVolumes();

QStringList Texts(const QListWidget& list);
QStringList SelectedTexts(const QListWidget& list);
QString Shown(const std::filesystem::path& path);

// Acts once on the next modal window as soon as it shows, from inside its event loop;
// watching stops when the object goes.
class ModalWatch {
  public:
    explicit ModalWatch(std::function<void(QWidget& modal)> act);
    bool Acted() const { return acted_; }

  private:
    QTimer timer_;
    bool acted_ = false;
};

// Reads the next message box and presses its OK button; any other modal window is closed.
class MessageBoxAnswer {
  public:
    MessageBoxAnswer();
    bool Seen() const { return seen_; }
    const QString& Caption() const { return caption_; }
    const QString& Text() const { return text_; }

  private:
    bool seen_ = false;
    QString caption_;
    QString text_;
    ModalWatch watch_;
};

// Reads the closing words of a run, a message box or the report dialog, and presses OK.
class RunReportAnswer {
  public:
    RunReportAnswer();
    bool Seen() const { return seen_; }
    bool IsDialog() const { return isDialog_; }
    const QString& Caption() const { return caption_; }
    const QStringList& Summary() const { return summary_; }   // the message box's one text
    const QList<QStringList>& Rows() const { return rows_; }  // path, what
    const QRect& Frame() const { return frame_; }

  private:
    bool seen_ = false;
    bool isDialog_ = false;
    QString caption_;
    QStringList summary_;
    QList<QStringList> rows_;
    QRect frame_;
    ModalWatch watch_;
};

// Presses the main window's button and waits for the run's closing words.
void RunAndWait(TForm1& form, RunReportAnswer& answer);

// The program's windows, started in an empty folder, the main window shown and active.
class StartedProgram {
  public:
    StartedProgram();
    TForm1& Form() { return *windows_.Form1; }
    TAboutBox& AboutBox() { return *windows_.AboutBox; }
    Thelp& Help() { return *windows_.help; }

  private:
    Folder folder_;
    CurrentFolder inFolder_;
    Windows windows_;
};

// What a user meets on opening a modal window from the menu and pressing a key there.
struct ModalVisit {
    QWidget* window = nullptr;
    QWidget* focus = nullptr;
    QPoint centre;
    QList<QWidget*> focusable;
    bool closedByKey = false;
};
// Presses the key on the control that has the focus; if the window stays open, its button
// closes it.
ModalVisit OpenAndPress(QAction& item, Qt::Key key);

// Test data for the help and About windows: a key pressed on "OK" and whether it closes
// the window ("key", "closes"); places for the main window to stand ("mainWindowAt").
void AddKeysOnOk();
void AddMainWindowPlaces();

// The checks the help and About windows share, run on the data above: "OK" is the only
// control that takes the focus and has it, and only Esc leaves the window open; the window
// opens centred over the main window wherever that stands.
void CheckOnlyOkTakesKeys(QAction& opener, QWidget& window, QWidget& ok);
void CheckOpensCentredOver(QWidget& mainWindow, QAction& opener);

}  // namespace kavrena::test

// Readable failure messages for the types the tests compare.
namespace QTest {
template <>
inline char* toString(const std::filesystem::path& path) {
    return qstrdup(path.c_str());
}
template <>
inline char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
}  // namespace QTest
