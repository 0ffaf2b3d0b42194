// The help window, opened from the main window's menu.

#include "ui/Unit3.h"

#include <QTest>

#include "UiTest.h"

namespace kavrena::test {

// Each slot gets a freshly started program from init and drops it in cleanup.
class Unit3Test : public QObject {
    Q_OBJECT

    std::unique_ptr<StartedProgram> program_;

  private slots:
    void init() { program_ = std::make_unique<StartedProgram>(); }
    void cleanup() { program_.reset(); }

    // The data rows come from AddKeysOnOk, shared with the About window's test.
    void onlyOkTakesKeysAndOnlyEscLeavesTheWindowOpen_data() { AddKeysOnOk(); }

    void onlyOkTakesKeysAndOnlyEscLeavesTheWindowOpen() {
        auto& window = program_->Help();
        CheckOnlyOkTakesKeys(program_->Form().N6, window, window.BitBtn1);
    }

    void opensCentredOverTheMainWindowWhereverItStands_data() { AddMainWindowPlaces(); }

    void opensCentredOverTheMainWindowWhereverItStands() {
        CheckOpensCentredOver(program_->Form(), program_->Form().N6);
    }

    // Closing the modal by its close box hides only the help window; the main window stays shown.
    void theCloseBoxClosesIt() {
        const ModalWatch closeBox([](QWidget& modal) { modal.close(); });
        program_->Form().N6.trigger();
        QVERIFY(closeBox.Acted());
        QVERIFY(!program_->Form().isHidden());
        QVERIFY(!program_->Help().isVisible());
    }

    void everyTextFitsItsPlace() {
        Thelp& help = program_->Help();
        // Wrapped labels must fit their height at their width.
        for (QLabel* wrapped : {&help.Label2, &help.Label7}) {
            QVERIFY2(wrapped->heightForWidth(wrapped->width()) <= wrapped->height(),
                     qPrintable(wrapped->text()));
        }
        // One-line labels must lie within the help window.
        for (QLabel* line :
             {&help.Label1, &help.Label3, &help.Label4, &help.Label5, &help.Label6}) {
            QVERIFY2(help.rect().contains(line->geometry()), qPrintable(line->text()));
        }
        // "Способ работы:" and the sentence after it share one line without overlapping.
        QVERIFY(help.Label3.geometry().right() < help.Label4.geometry().left());
    }
};

KAVRENA_UI_TEST(Unit3Test);

}  // namespace kavrena::test

#include "Unit3Test.moc"
