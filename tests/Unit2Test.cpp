// The About window, opened from the main window's menu.

#include "ui/Unit2.h"

#include <QSet>
#include <QTest>

#include "UiTest.h"

namespace kavrena::test {

// Each slot gets a freshly started program from init and drops it in cleanup.
class Unit2Test : public QObject {
    Q_OBJECT

    std::unique_ptr<StartedProgram> program_;

  private slots:
    void init() { program_ = std::make_unique<StartedProgram>(); }
    void cleanup() { program_.reset(); }

    // The data rows come from AddKeysOnOk, shared with the help window's test.
    void onlyOkTakesKeysAndOnlyEscLeavesTheWindowOpen_data() { AddKeysOnOk(); }

    void onlyOkTakesKeysAndOnlyEscLeavesTheWindowOpen() {
        auto& window = program_->AboutBox();
        CheckOnlyOkTakesKeys(program_->Form().N8, window, window.BitBtn1);
    }

    void opensCentredOverTheMainWindowWhereverItStands_data() { AddMainWindowPlaces(); }

    void opensCentredOverTheMainWindowWhereverItStands() {
        CheckOpensCentredOver(program_->Form(), program_->Form().N8);
    }

    // Closed twice by its close box: both times the modal is the program's one About window, and
    // it ends hidden.
    void theCloseBoxClosesItAndItOpensAgainTheSame() {
        TAboutBox& about = program_->AboutBox();
        for (int round = 0; round < 2; ++round) {
            QWidget* shown = nullptr;
            const ModalWatch closeBox([&shown](QWidget& modal) {
                shown = &modal;
                modal.close();
            });
            program_->Form().N8.trigger();
            QCOMPARE(shown, &about);
            QVERIFY(!about.isVisible());
        }
    }

    // One pixel in five each way over 600 by 150 gives 120 by 30, so 3600 samples. More than 50
    // distinct colours shows a picture was decoded, not a flat fill.
    void showsTheLogoDecodedFromItsJpeg() {
        const QImage logo = program_->AboutBox().ProgramIcon.pixmap().toImage();
        QCOMPARE(logo.size(), QSize(600, 150));
        QSet<QRgb> colours;
        for (int y = 0; y < logo.height(); y += 5) {
            for (int x = 0; x < logo.width(); x += 5)
                colours.insert(logo.pixel(x, y));
        }
        QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    }

    void everyTextFitsItsPlace() {
        TAboutBox& about = program_->AboutBox();
        // Each label must lie within Panel1 with 2 pixels spare on every side.
        for (QLabel* label : {&about.ProductName, &about.Version, &about.Copyright}) {
            QVERIFY2(about.Panel1.rect().adjusted(2, 2, -2, -2).contains(label->geometry()),
                     qPrintable(label->text()));
        }
        // The wrapped Comments text needs no more height than the label has.
        QVERIFY(about.Comments.heightForWidth(about.Comments.width()) <= about.Comments.height());
    }
};

KAVRENA_UI_TEST(Unit2Test);

}  // namespace kavrena::test

#include "Unit2Test.moc"
