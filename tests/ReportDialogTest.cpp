// The closing report of a run that did not go through: any number of failed files fits the
// screen, each one whole in its row.

#include "ui/ReportDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "UiTest.h"

namespace kavrena::test {
namespace {

namespace fs = std::filesystem;

// However large the real screen, the report must fit a 1024 by 768 one.
constexpr QSize kSmallScreen(1024, 768);

// count failed files out of count + 1 selected and done, so the summary reads count of count + 1.
BatchResult Failures(int count, const std::string& nameTail) {
    BatchResult result;
    // Both counts are set to count + 1.
    result.selected = result.done = count + 1;
    for (int index = 0; index < count; ++index) {
        const fs::path path =
            fs::path("/media/флешка/Музыка/Сборник") / (std::to_string(index) + nameTail + ".mp3");
        // The name and the path are the same full path; the reason is the same for every row.
        result.failures.push_back({path, path, FileOutcome::Failed, "файл не найден", {}});
    }
    return result;
}

// The rows of the report a run ends with: path, what.
QList<QStringList> RowsShown(QWidget* owner, const BatchResult& result,
                             const std::vector<FileReport>& handled) {
    QList<QStringList> rows;
    // The callback runs on the report once it is shown, copies each row's path and reason, then
    // accepts it so the run can go on.
    const ModalWatch look([&](QWidget& modal) {
        auto& report = dynamic_cast<ReportDialog&>(modal);
        for (int index = 0; index < report.Rows.topLevelItemCount(); ++index)
            rows << QStringList{report.Rows.topLevelItem(index)->text(0),
                                report.Rows.topLevelItem(index)->text(1)};
        report.accept();
    });
    // rows has been filled by the time this returns.
    ShowRunReport(owner, result, handled);
    return rows;
}

}  // namespace

class ReportDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QMainWindow> owner_;

  private slots:
    // Each test gets a fresh owner window, shown and exposed, so reports open over a real window.
    void init() {
        owner_ = std::make_unique<QMainWindow>();
        owner_->resize(429, 385);
        owner_->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    }
    void cleanup() { owner_.reset(); }

    void fitsTheScreenWithOkOnItAtAnyCount_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("nameTail");
        QTest::newRow("one") << 1 << "";
        QTest::newRow("55, a screenful of lines") << 55 << "";
        // 200 copies of я, which become 400 bytes when converted to std::string.
        QTest::newRow("200 long names") << 200 << QString(200, QChar(u'я'));
        QTest::newRow("3000") << 3000 << " Песня";
    }

    void fitsTheScreenWithOkOnItAtAnyCount() {
        QFETCH(int, failures);
        QFETCH(QString, nameTail);
        // The number of failed rows and the tail of each file name come from the data row.
        const BatchResult result = Failures(failures, nameTail.toStdString());
        QRect frame;
        QRect ok;
        int rows = 0;
        QString summary;
        // Everything to be checked is captured while the report is open, since clicking OK closes
        // it.
        const ModalWatch look([&](QWidget& modal) {
            auto& report = dynamic_cast<ReportDialog&>(modal);
            frame = report.frameGeometry();
            QPushButton* button = report.Buttons.button(QDialogButtonBox::Ok);
            ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            rows = report.Rows.topLevelItemCount();
            // Only the first summary line is checked; value(0) gives an empty string if there is
            // none.
            summary = report.SummaryLines().value(0);
            button->click();
        });
        ShowRunReport(owner_.get(), result, {});
        QVERIFY(look.Acted());

        // Available geometry leaves out the parts of the screen the system keeps for itself.
        const QRect screen = owner_->screen()->availableGeometry();
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
        // Fitting the real screen is not enough: the report must also be no larger than the small
        // one.
        QVERIFY(frame.width() <= kSmallScreen.width() && frame.height() <= kSmallScreen.height());
        QVERIFY(screen.contains(ok));
        QCOMPARE(rows, failures);
        // With 3000 failures the line reads 3000 of 3001.
        QCOMPARE(summary,
                 QStringLiteral("Не все файлы транслитированы. Файлов с ошибками: %1 из %2.")
                     .arg(failures)
                     .arg(failures + 1));
    }

    // The dialog is filled through its own calls here, without a run, then sized and shown.
    void eachRowHoldsTheFullPathAndReasonAndCopiesAsText() {
        ReportDialog report(owner_.get());
        report.AddSummaryLine(QStringLiteral("Первая строка"));
        report.AddSummaryLine(QStringLiteral("Вторая строка"));
        const fs::path longPath = fs::path("/media/флешка") / (std::string(300, 'x') + ".mp3");
        report.AddRow(longPath, QStringLiteral("файл не найден"));
        report.AddRow("/a/b.mp3", QStringLiteral("тег ID3v2 не записан"));
        report.AddRow("/a/c.mp3", QStringLiteral("тег ID3v1 не записан"));
        report.FitAndCentre();
        report.show();
        QVERIFY(QTest::qWaitForWindowExposed(&report));

        const QTreeWidgetItem* first = report.Rows.topLevelItem(0);
        // Both the cell and its tooltip hold the whole path, even at 300 characters.
        QCOMPARE(first->text(0), Shown(longPath));
        QCOMPARE(first->toolTip(0), Shown(longPath));
        // The summary lines come first, in the order added, above the list.
        QCOMPARE(report.SummaryLines(), (QStringList{"Первая строка", "Вторая строка"}));
        QVERIFY(report.Summary.geometry().bottom() < report.Rows.geometry().top());

        // Each row becomes path, an em dash, the reason and a newline, the last row included.
        QCOMPARE(report.RowsAsText(), Shown(longPath) + " — файл не найден\n" +
                                          "/a/b.mp3 — тег ID3v2 не записан\n" +
                                          "/a/c.mp3 — тег ID3v1 не записан\n");
        // The rows are picked in reverse, yet Ctrl+C must copy them in list order.
        report.Rows.setFocus();
        report.Rows.topLevelItem(2)->setSelected(true);
        report.Rows.topLevelItem(1)->setSelected(true);
        QTest::keyClick(&report.Rows, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(
            QApplication::clipboard()->text(),
            QStringLiteral("/a/b.mp3 — тег ID3v2 не записан\n/a/c.mp3 — тег ID3v1 не записан\n"));
    }

    // A path is cut only when the widest report cannot hold it beside its reason; the
    // tooltip is for those.
    void aPathIsWholeWhenTheReportHasRoomForIt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("what");
        QTest::newRow("a few rows, a short reason")
            << "/media/флешка/Музыка/Исчезнувшая папка/01 Песня.mp3"
            << "файл не найден";
        QTest::newRow("a longer reason") << "/media/флешка/Музыка/Исчезнувшая папка/01 Песня.mp3"
                                         << "тег ID3v2 не записан: файл занят";
    }

    void aPathIsWholeWhenTheReportHasRoomForIt() {
        QFETCH(QString, path);
        QFETCH(QString, what);
        ReportDialog report(owner_.get());
        report.AddSummaryLine(QStringLiteral("Не все файлы транслитированы."));
        report.AddRow(path.toStdString(), what);
        report.AddRow("/a/b.mp3", what);
        report.FitAndCentre();
        report.show();
        QVERIFY(QTest::qWaitForWindowExposed(&report));
        // The width the report gave the path column is compared with the width its contents need.
        const int given = report.Rows.columnWidth(0);
        report.Rows.resizeColumnToContents(0);
        const int needed = report.Rows.columnWidth(0);
        // The message names both widths and the report's width, since the outcome depends on the
        // screen.
        QVERIFY2(given >= needed, qPrintable(QStringLiteral("%1 < %2 in a report %3 wide")
                                                 .arg(given)
                                                 .arg(needed)
                                                 .arg(report.width())));
    }

    // The run was stopped with no failures, yet each file handled is still listed, with its
    // outcome in words.
    void aStoppedRunListsTheFilesDoneEvenWhenNoneFailed() {
        BatchResult result;
        result.selected = 10;
        result.done = 2;
        result.stopped = true;
        const std::vector<FileReport> handled = {
            {"a.mp3", "/m/a.mp3", FileOutcome::Transliterated, {}, {}},
            {"b.mp3", "/m/b.mp3", FileOutcome::NoTags, {}, {}},
        };
        QCOMPARE(RowsShown(owner_.get(), result, handled),
                 (QList<QStringList>{{"/m/a.mp3", "транслитирован"},
                                     {"/m/b.mp3", "тегов нет, файл не изменён"}}));
    }

    // Among thousands of files done, the failed ones come first.
    void aStoppedRunListsTheFailedFilesFirst() {
        // Three files were handled and one failed; failures holds a copy of that one.
        BatchResult result;
        result.selected = 10;
        result.done = 3;
        result.stopped = true;
        const std::vector<FileReport> handled = {
            {"a.mp3", "/m/a.mp3", FileOutcome::Transliterated, {}, {}},
            {"b.mp3", "/m/b.mp3", FileOutcome::Failed, "файл не найден", {}},
            {"c.mp3", "/m/c.mp3", FileOutcome::NoTags, {}, {}},
        };
        result.failures = {handled[1]};
        QStringList paths;
        for (const QStringList& row : RowsShown(owner_.get(), result, handled))
            paths << row[0];
        // The failed file comes first, then the others in the order handled, with the failed one
        // not repeated.
        QCOMPARE(paths, (QStringList{"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}));
    }
};

KAVRENA_UI_TEST(ReportDialogTest);

}  // namespace kavrena::test

#include "ReportDialogTest.moc"
