/*
 * Support code for the Qt window tests. It covers temporary folders and a current-folder guard,
 * MP3 files whose ID3v1 record holds code page 1251 title and artist, a search for two folders on
 * different volumes, and list and path texts as the windows show them. ModalWatch's timer polls
 * for the active modal window and acts on it once. MessageBoxAnswer, RunReportAnswer and
 * OpenAndPress use it to record what a window showed and then close that window. Each Check
 * function reads columns that the matching Add function declares, so it works only in a test whose
 * data function called that Add.
 */
#include "UiTest.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/CodePage.h"
#include "ui/ReportDialog.h"
#include "ui/Volumes.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;

// With polls 10 ms apart, a window that never becomes active is acted on after about 200 polls,
// two seconds, anyway.
constexpr int kModalPollMilliseconds = 10;
constexpr int kActivationPolls = 200;

// An ID3v1 record is a file's last 128 bytes; its 30-byte title starts after "TAG" at 3, and the
// artist follows at 33.
constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kTitleOffset = 3;
constexpr std::size_t kArtistOffset = 33;
constexpr std::size_t kFieldSize = 30;

std::string Field(std::string_view file, std::size_t offset) {
    // A file shorter than one record has no fields.
    if (file.size() < kRecordSize) return {};
    std::string field(file.substr(file.size() - kRecordSize + offset, kFieldSize));
    // Trailing zeros and spaces are removed, and the length 2 keeps the zero byte in the set. For
    // a field made only of those, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
    // field is erased.
    field.erase(field.find_last_not_of(std::string_view("\0 ", 2)) + 1);
    return field;
}

bool IsWritableFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

std::vector<UiTestFactory>& UiTests() {
    // A function-local static is built on its first call, so callers from other files' static
    // initialisers find it ready whatever order those run in.
    static std::vector<UiTestFactory> tests;
    return tests;
}

Folder::Folder(const fs::path& under) {
    std::string pattern = (under / "kavrena-ui-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in `pattern` in place with a new name and creates that folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed under " + under.string());
    // Made canonical, so the stored path has no symbolic links or relative parts.
    path_ = fs::canonical(pattern);
}

Folder::~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// previous_ is taken before the folder changes, so the destructor can go back to it; an error on
// the way back is ignored.
CurrentFolder::CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, and nothing is thrown.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Mp3WithRussianRecord(std::string_view titleUtf8, std::string_view artistUtf8) {
    std::string audio;
    for (int frame = 0; frame < 3; ++frame)
        audio += std::string("\xFF\xFB\x90\x64", 4) + std::string(96, '\x55');
    std::string record = "TAG";
    for (std::string_view field : {titleUtf8, artistUtf8}) {
        // Each field is cut or zero-padded to 30 bytes, so title and artist land at 3 and 33,
        // where Field reads them back.
        std::string text = Utf8ToCp1251(field);
        text.resize(kFieldSize, '\0');
        record += text;
    }
    // 3 + 30 + 30 = 63 bytes so far; zeros are added up to 127, and the genre byte makes 128.
    record.resize(kRecordSize - 1, '\0');
    record.push_back('\x0C');  // genre
    return audio + record;
}

std::string RecordTitle(std::string_view file) {
    return Field(file, kTitleOffset);
}
std::string RecordArtist(std::string_view file) {
    return Field(file, kArtistOffset);
}

std::optional<TwoVolumes> FindTwoVolumes() {
    const std::vector<fs::path> candidates = {fs::path(QDir::tempPath().toStdString()), "/dev/shm",
                                              "/var/tmp"};
    for (const fs::path& start : candidates) {
        if (!IsWritableFolder(start)) continue;
        // The table is read while `start` is the current folder; the guard goes back to the old
        // folder when this loop step ends.
        const CurrentFolder inStart(start);
        const VolumeTable volumes = VolumeTable::OfThisProcess();
        for (const fs::path& other : candidates) {
            if (!IsWritableFolder(other)) continue;
            const std::optional<fs::path> volume = volumes.Holding(fs::canonical(other));
            // A candidate on the start's own volume is skipped, so the first pair found on
            // different volumes is returned.
            if (volume && *volume != volumes.StartVolume())
                return TwoVolumes{start, other, *volume};
        }
    }
    return std::nullopt;
}

QStringList Texts(const QListWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

QStringList SelectedTexts(const QListWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) {
        if (list.item(row)->isSelected()) texts << list.item(row)->text();
    }
    return texts;
}

QString Shown(const fs::path& path) {
    // The bytes of path.native() are decoded as Qt decodes file names, for comparison with the
    // text a window shows.
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

ModalWatch::ModalWatch(std::function<void(QWidget& modal)> act) {
    // `polls` lives in the lambda and counts only the polls where a visible modal window is not
    // yet active.
    timer_.callOnTimeout([this, act = std::move(act), polls = 0]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // On a busy machine the window is activated a little after it shows; keys sent before
        // would reach the window below it.
        if (!modal->isActiveWindow() && ++polls < kActivationPolls) return;
        // The timer is stopped before `act`, so the action runs once even if it lets the event
        // loop run or opens another modal window.
        timer_.stop();
        acted_ = true;
        act(*modal);
    });
    timer_.start(kModalPollMilliseconds);
}

MessageBoxAnswer::MessageBoxAnswer()
    : watch_([this](QWidget& modal) {
          auto* box = qobject_cast<QMessageBox*>(&modal);
          if (!box) {
              modal.close();  // not what the test waited for; its checks will say so
              return;
          }
          seen_ = true;
          // Caption and text are read before Ok is clicked, since the click closes the box.
          caption_ = box->windowTitle();
          text_ = box->text();
          box->button(QMessageBox::Ok)->click();
      }) {}

RunReportAnswer::RunReportAnswer()
    : watch_([this](QWidget& modal) {
          // Caption and frame are kept for any modal window, even one the test did not wait for.
          caption_ = modal.windowTitle();
          frame_ = modal.frameGeometry();
          if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
              seen_ = true;
              // A message box gives a one-line summary and no rows.
              summary_ = QStringList{box->text()};
              box->button(QMessageBox::Ok)->click();
              return;
          }
          auto* report = qobject_cast<ReportDialog*>(&modal);
          if (!report) {
              modal.close();  // not what the test waited for; its checks will say so
              return;
          }
          seen_ = true;
          isDialog_ = true;
          summary_ = report->SummaryLines();
          for (int index = 0; index < report->Rows.topLevelItemCount(); ++index) {
              const QTreeWidgetItem* row = report->Rows.topLevelItem(index);
              // Each top-level row is kept as its first two columns.
              rows_ << QStringList{row->text(0), row->text(1)};
          }
          report->Buttons.button(QDialogButtonBox::Ok)->click();
      }) {}

void RunAndWait(TForm1& form, RunReportAnswer& answer) {
    QTest::mouseClick(&form.BitBtn1, Qt::LeftButton);
    // Seen is waited for up to 60 seconds, since a run may take long. The batch must then also
    // stop within QTRY_VERIFY's default timeout.
    QTRY_VERIFY_WITH_TIMEOUT(answer.Seen(), 60000);
    QTRY_VERIFY(!form.Batch.Running());
}

StartedProgram::StartedProgram()
    : folder_(QDir::tempPath().toStdString()),
      inFolder_(folder_.Path()),
      windows_(CreateWindows()) {
    // A main window that never becomes active only gives a warning.
    windows_.Form1->show();
    if (!QTest::qWaitForWindowActive(windows_.Form1.get()))
        qWarning("the main window did not become active");
}

ModalVisit OpenAndPress(QAction& item, Qt::Key key) {
    ModalVisit visit;
    // The watch is armed before trigger, because a window the action opens modally may hold
    // trigger until it closes. The watch's timer still fires inside that window's event loop.
    const ModalWatch watch([&visit, key](QWidget& modal) {
        visit.window = &modal;
        visit.focus = QApplication::focusWidget();
        visit.centre = modal.geometry().center();
        for (QWidget* child : modal.findChildren<QWidget*>()) {
            if (child->focusPolicy() != Qt::NoFocus && child->isEnabled()) visit.focusable << child;
        }
        // The key goes to the focused widget, or to the window itself if nothing has focus.
        QTest::keyClick(visit.focus ? visit.focus : &modal, key);
        visit.closedByKey = !modal.isVisible();
        // If the key left the window open, its first button is clicked so that the window closes
        // and the test goes on.
        if (!visit.closedByKey) {
            if (auto* button = modal.findChild<QAbstractButton*>()) button->click();
        }
    });
    item.trigger();
    return visit;
}

void AddKeysOnOk() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("space") << int(Qt::Key_Space) << true;
    // Esc is expected not to close the window; OpenAndPress then closes it with its button.
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
}

void AddMainWindowPlaces() {
    // Both leave room on an 800 x 600 screen for the help window centred over the main one,
    // and neither puts the main window's centre on the screen's.
    QTest::addColumn<QPoint>("mainWindowAt");
    QTest::newRow("up left") << QPoint(120, 90);
    QTest::newRow("down right") << QPoint(200, 120);
}

void CheckOnlyOkTakesKeys(QAction& opener, QWidget& window, QWidget& ok) {
    QFETCH(int, key);
    QFETCH(bool, closes);
    const ModalVisit visit = OpenAndPress(opener, Qt::Key(key));
    QCOMPARE(visit.window, &window);
    QCOMPARE(visit.focus, &ok);
    QCOMPARE(visit.focusable, QList<QWidget*>{&ok});
    QCOMPARE(visit.closedByKey, closes);
    // Whether the key or the button closed it, the window must be hidden by now.
    QVERIFY(!window.isVisible());
}

void CheckOpensCentredOver(QWidget& mainWindow, QAction& opener) {
    QFETCH(QPoint, mainWindowAt);
    mainWindow.move(mainWindowAt);
    const ModalVisit visit = OpenAndPress(opener, Qt::Key_Return);
    // The opened window's centre may miss the main window's by at most 2 pixels across and down
    // together: 1 and 1 passes, 2 and 1 fails.
    QVERIFY((visit.centre - mainWindow.geometry().center()).manhattanLength() <= 2);
}

}  // namespace kavrena::test
