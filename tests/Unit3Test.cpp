// The help window, opened from the main window's menu.

#include "ui/Unit3.h"

#include <QTest>

#include "UiTest.h"

namespace kavrena::test {

class Unit3Test : public QObject {
    Q_OBJECT

    std::unique_ptr<StartedProgram> program_;

  private slots:
    void init() { program_ = std::make_unique<StartedProgram>(); }
    void cleanup() { program_.reset(); }

    void onlyOkTakesKeysAndOnlyEscLeavesTheWindowOpen_data() { AddKeysOnOk(); }

    void onlyOkTakesKeysAndOnlyEscLeavesTheWindowOpen() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        Thelp& help = program_->Help();
        const ModalVisit visit = OpenAndPress(program_->Form().N6, Qt::Key(key));
        QCOMPARE(visit.window, &help);
        QCOMPARE(visit.focus, &help.BitBtn1);
        QCOMPARE(visit.focusable, QList<QWidget*>{&help.BitBtn1});
        QCOMPARE(visit.closedByKey, closes);
        QVERIFY(!help.isVisible());
    }

    void opensCentredOverTheMainWindowWhereverItStands_data() { AddMainWindowPlaces(); }

    void opensCentredOverTheMainWindowWhereverItStands() {
        QFETCH(QPoint, mainWindowAt);
        program_->Form().move(mainWindowAt);
        const ModalVisit visit = OpenAndPress(program_->Form().N6, Qt::Key_Return);
        QVERIFY((visit.centre - program_->Form().geometry().center()).manhattanLength() <= 2);
    }

    void theCloseBoxClosesIt() {
        const ModalWatch closeBox([](QWidget& modal) { modal.close(); });
        program_->Form().N6.trigger();
        QVERIFY(closeBox.Acted());
        QVERIFY(!program_->Form().isHidden());
        QVERIFY(!program_->Help().isVisible());
    }

    void everyTextFitsItsPlace() {
        Thelp& help = program_->Help();
        for (QLabel* wrapped : {&help.Label2, &help.Label7}) {
            QVERIFY2(wrapped->heightForWidth(wrapped->width()) <= wrapped->height(),
                     qPrintable(wrapped->text()));
        }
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
