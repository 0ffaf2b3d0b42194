// Runs every registered window test class in one application, as the program has one.

#include <QApplication>
#include <QTest>

#include "UiTest.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int failed = 0;
    for (const kavrena::test::UiTestFactory& make : kavrena::test::UiTests()) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}
