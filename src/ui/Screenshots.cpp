#include "ui/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace kavrena {
namespace {

constexpr char kFolderVariable[] = "KAVRENA_SCREENSHOT_DIR";

bool Save(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (window.grab().save(path, "PNG")) return true;
    std::fprintf(stderr, "kavrena: cannot write %s\n", qPrintable(path));
    return false;
}

// The help and About windows are shown without their modal loop, which would wait for a user.
bool SaveShown(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    QApplication::processEvents();
    const bool saved = Save(window, folder, name);
    window.hide();
    return saved;
}

}  // namespace

void SaveScreenshotsIfAsked(const Windows& windows) {
    if (!qEnvironmentVariableIsSet(kFolderVariable)) return;
    const QDir folder(qEnvironmentVariable(kFolderVariable));
    QTimer::singleShot(0, windows.Form1.get(), [&windows, folder] {
        bool saved = Save(*windows.Form1, folder, QStringLiteral("main-window.png"));
        saved = SaveShown(*windows.help, folder, QStringLiteral("help-window.png")) && saved;
        saved = SaveShown(*windows.AboutBox, folder, QStringLiteral("about-window.png")) && saved;
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace kavrena
