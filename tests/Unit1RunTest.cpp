// The button's run as a user meets it on a large selection: it works beside the window,
// which shows how far it is, answers, stops between files when asked, and closes cleanly.

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <chrono>
#include <thread>

#include "UiTest.h"
#include "ui/Unit1.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFileCount = 300;
// The longest the window may go without serving its events while a run goes on.
constexpr qint64 kLongestPauseMilliseconds = 100;

// Each file takes a while to come, as on a slow network share.
class SlowFiles : public PathList {
  public:
    SlowFiles(std::vector<fs::path> files, std::chrono::milliseconds delay)
        : PathList(std::move(files)), delay_(delay) {}
    fs::path ItemText(int index) const override {
        std::this_thread::sleep_for(delay_);
        return PathList::ItemText(index);
    }

  private:
    std::chrono::milliseconds delay_;
};

// Pads the index to three digits (7 gives "007 Песня.mp3"), so the names sort in the same order as
// their indexes; VerifyFirstDone counts on list order matching index order.
QString Name(int index) {
    return QStringLiteral("%1 Песня.mp3").arg(index, 3, 10, QLatin1Char('0'));
}

// While it lives: the longest pause between two turns of the event loop, and what the
// window showed at each turn.
class LoopWatch {
  public:
    // The timer only fires when the event loop turns, so the gap between two calls is how long the
    // loop was held up. Samples count only while Batch.Running(), so time before and after the run
    // is left out.
    explicit LoopWatch(TForm1& form) {
        clock_.start();
        timer_.callOnTimeout([this, &form] {
            if (!form.Batch.Running()) return;
            const qint64 now = clock_.elapsed();
            // last_ starts at -1, so the first sample only sets the clock. Samples at 10 ms and
            // 130 ms would give a pause of 120, which is over the 100 ms limit.
            if (last_ >= 0) longestPause_ = std::max(longestPause_, now - last_);
            last_ = now;
            progress_ << form.ProgressBar1.value();
            // Both flags start true and are ANDed on every turn, so one turn that sees the wrong
            // buttons makes them false for good.
            buttonHidden_ = buttonHidden_ && !form.BitBtn1.isVisible();
            stopShown_ = stopShown_ && form.BitBtn2.isVisible() && form.ProgressBar1.isVisible();
        });
        timer_.start(10);
    }
    qint64 LongestPause() const { return longestPause_; }
    const QList<int>& Progress() const { return progress_; }
    bool ButtonHidden() const { return buttonHidden_; }
    bool StopShown() const { return stopShown_; }

  private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = -1;
    qint64 longestPause_ = 0;
    QList<int> progress_;
    bool buttonHidden_ = true;
    bool stopShown_ = true;
};

}  // namespace

// Each test function gets a fresh folder of 300 identical files, and the program is started inside
// it by init. cleanup undoes this in reverse order.
class Unit1RunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Folder> folder_;
    std::unique_ptr<CurrentFolder> inFolder_;
    Windows windows_;
    std::string original_;

    TForm1& Form() { return *windows_.Form1; }

    // "Kalinka" is the title the run is expected to write in place of "Калинка" in the ID3v1
    // record.
    bool Transliterated(int index) {
        return RecordTitle(ReadFile(*folder_ / Name(index).toStdString())) == "Kalinka";
    }
    bool Untouched(int index) {
        return ReadFile(*folder_ / Name(index).toStdString()) == original_;
    }

    // The files done are the first ones in list order, each whole; the rest are as they were.
    void VerifyFirstDone(int done) {
        // For done = 7, indexes 0 to 6 must carry the Latin title, and 7 to 299 must match the
        // original bytes exactly.
        for (int index = 0; index < kFileCount; ++index) {
            QVERIFY2(index < done ? Transliterated(index) : Untouched(index),
                     qPrintable(Name(index)));
        }
    }

    // Ctrl+A on the focused list selects every file. Replacing RunFiles before the button is
    // pressed makes the next run read the selection through SlowFiles.
    void SelectAllSlow(std::chrono::milliseconds delay) {
        Form().FileList.setFocus();
        QTest::keyClick(&Form().FileList, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(SelectedTexts(Form().FileList).size(), kFileCount);
        Form().RunFiles = [delay](std::vector<fs::path> files) {
            return std::make_unique<SlowFiles>(std::move(files), delay);
        };
    }

  private slots:
    void init() {
        // The files are written before the program starts, because the window lists its current
        // folder at start. The count check at the end of init depends on this.
        folder_ = std::make_unique<Folder>(QDir::tempPath().toStdString());
        original_ = Mp3WithRussianRecord("Калинка", "Хор");
        for (int index = 0; index < kFileCount; ++index)
            WriteFile(*folder_ / Name(index).toStdString(), original_);
        inFolder_ = std::make_unique<CurrentFolder>(folder_->Path());
        windows_ = CreateWindows();
        Form().show();
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        QCOMPARE(Form().FileList.count(), kFileCount);
    }
    void cleanup() {
        // The windows go first, so nothing of the program is left in the folder. The old current
        // folder is back before the folder is removed.
        windows_ = Windows();
        inFolder_.reset();
        folder_.reset();
    }

    void aLongRunShowsProgressAndTheWindowKeepsAnswering() {
        // 300 files at 5 ms each make the run last at least 1.5 s. That gives the 10 ms watch room
        // to see many progress values.
        SelectAllSlow(5ms);
        RunReportAnswer answer;
        const LoopWatch watch(Form());
        RunAndWait(Form(), answer);

        QVERIFY2(watch.LongestPause() <= kLongestPauseMilliseconds,
                 qPrintable(QString::number(watch.LongestPause())));
        QList<int> between;
        for (int value : watch.Progress()) {
            // Only values strictly between 0 and 300 count, each once. Ten or more distinct ones
            // show visible progress, and the sorted check shows the bar never went back.
            if (value > 0 && value < kFileCount && !between.contains(value)) between << value;
        }
        QVERIFY2(between.size() >= 10, qPrintable(QString::number(between.size())));
        QVERIFY(std::is_sorted(watch.Progress().begin(), watch.Progress().end()));
        QVERIFY(watch.ButtonHidden());
        QVERIFY(watch.StopShown());

        // A run with no failures ends in a message box, not the report dialog.
        QVERIFY(!answer.IsDialog());
        QCOMPARE(answer.Summary(), QStringList{"Все файлы успешно транслитированы!"});
        VerifyFirstDone(kFileCount);
        QVERIFY(Form().BitBtn1.isVisible());
        QVERIFY(!Form().BitBtn2.isVisible());
        QVERIFY(!Form().ProgressBar1.isVisible());
        QVERIFY(Form().FileList.isEnabled());
        QCOMPARE(SelectedTexts(Form().FileList).size(), kFileCount);  // the selection stays
    }

    void stopEndsTheRunBetweenFilesAndTheReportNamesTheFilesDone() {
        SelectAllSlow(20ms);
        RunReportAnswer answer;
        QTest::mouseClick(&Form().BitBtn1, Qt::LeftButton);
        // Waiting for at least five files makes the stop land in the middle of the run rather than
        // before it starts.
        QTRY_VERIFY(Form().ProgressBar1.value() >= 5);
        QVERIFY(!Form().FileList.isEnabled());  // the selection cannot change under the run
        QTest::mouseClick(&Form().BitBtn2, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answer.Seen(), 60000);

        QVERIFY(answer.IsDialog());
        // The report dialog holds one row per file handled, so its row count is the number of
        // files done before the stop.
        const int done = static_cast<int>(answer.Rows().size());
        QVERIFY2(done >= 5 && done < kFileCount, qPrintable(QString::number(done)));
        QCOMPARE(answer.Summary().value(0),
                 QStringLiteral("Транслитерация остановлена: обработано файлов %1 из %2, "
                                "остальные не тронуты.")
                     .arg(done)
                     .arg(kFileCount));
        // The rows follow list order, each with the path as the list shows it and the word
        // "транслитирован".
        for (int index = 0; index < done; ++index) {
            QCOMPARE(answer.Rows()[index],
                     (QStringList{Shown(*folder_ / Name(index).toStdString()), "транслитирован"}));
        }
        VerifyFirstDone(done);
    }

    void theWindowGoingAwayMidRunEndsItAfterTheFileInHand() {
        SelectAllSlow(20ms);
        QTest::mouseClick(&Form().BitBtn1, Qt::LeftButton);
        QTRY_VERIFY(Form().ProgressBar1.value() >= 3);
        // Assigning an empty Windows destroys the windows while the run is going. The files must
        // then show a clean split: a whole prefix done, the rest untouched.
        windows_ = Windows();  // as when the program is ended from outside
        int done = 0;
        // Counts the leading transliterated files; VerifyFirstDone then checks that no later file
        // was touched.
        while (done < kFileCount && Transliterated(done))
            ++done;
        QVERIFY2(done >= 3 && done < kFileCount, qPrintable(QString::number(done)));
        VerifyFirstDone(done);
    }

    void enterOrSpaceOnTheFocusedButtonRuns_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
    }

    void enterOrSpaceOnTheFocusedButtonRuns() {
        QFETCH(int, key);
        // Only the first row is selected, and RunFiles is left as it is, so a run must change file
        // 0 and leave file 1 as it was.
        Form().FileList.setCurrentRow(0);
        Form().BitBtn1.setFocus();
        RunReportAnswer answer;
        QTest::keyClick(&Form().BitBtn1, Qt::Key(key));
        QTRY_VERIFY(answer.Seen());
        QVERIFY(Transliterated(0));
        QVERIFY(Untouched(1));
    }

    void closingDuringARunAsksThenClosesAfterTheFileInHand_data() {
        QTest::addColumn<bool>("byExit");
        QTest::newRow("close box") << false;
        QTest::newRow("menu Exit") << true;
    }

    void closingDuringARunAsksThenClosesAfterTheFileInHand() {
        QFETCH(bool, byExit);
        SelectAllSlow(20ms);
        QTest::mouseClick(&Form().BitBtn1, Qt::LeftButton);
        QTRY_VERIFY(Form().ProgressBar1.value() >= 3);
        // The ModalWatch is armed before the close is asked for, so it answers the question box
        // from inside that box's loop. Any other modal is closed. Watching ends when the lambda
        // returns.
        const auto closeAndAnswer = [&](QMessageBox::StandardButton button) {
            QString question;
            const ModalWatch answer([&](QWidget& modal) {
                auto* box = qobject_cast<QMessageBox*>(&modal);
                if (!box) {
                    modal.close();
                    return;
                }
                question = box->text();
                box->button(button)->click();
            });
            if (byExit) {
                Form().N4.trigger();
            } else {
                Form().close();
            }
            return question;
        };

        // Answering No must leave the window open, the run going and both tag objects in place.
        QVERIFY(closeAndAnswer(QMessageBox::No).contains(QStringLiteral("Остановить")));
        QVERIFY(Form().isVisible());
        QVERIFY(Form().Batch.Running());
        QVERIFY(Form().ID3v1Tag && Form().ID3v2Tag);

        // Answering Yes must hide the window within 10 s, once the file in hand is finished.
        closeAndAnswer(QMessageBox::Yes);
        QTRY_VERIFY_WITH_TIMEOUT(!Form().isVisible(), 10000);
        QVERIFY(!Form().Batch.Running());
        // ID3v1Tag must be gone only on the "menu Exit" row and still present after the close box.
        QCOMPARE(!Form().ID3v1Tag, byExit);
        int done = 0;
        while (done < kFileCount && Transliterated(done))
            ++done;
        QVERIFY2(done >= 3 && done < kFileCount, qPrintable(QString::number(done)));
        VerifyFirstDone(done);
    }
};

// Adds the class to UiTests(), the list that UiTestMain.cpp runs.
KAVRENA_UI_TEST(Unit1RunTest);

}  // namespace kavrena::test

#include "Unit1RunTest.moc"
