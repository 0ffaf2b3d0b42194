/*
 * When the screenshot folder variable is set, a zero-delay timer fires once the event loop runs
 * and writes five PNG images of the program's windows. Help and About are shown without their
 * modal loop, the progress state is set by hand at a fixed count, and the report is built from two
 * invented failures of listed files. The program then exits with 0 only if every image was
 * written, and 1 otherwise.
 */
#include "ui/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "ui/ReportDialog.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace kavrena {
namespace {

constexpr char kFolderVariable[] = "KAVRENA_SCREENSHOT_DIR";

bool Save(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    // grab() renders the widget as it stands; a failed save is reported on stderr and counts
    // against the exit code.
    if (window.grab().save(path, "PNG")) return true;
    std::fprintf(stderr, "kavrena: cannot write %s\n", qPrintable(path));
    return false;
}

// The help and About windows are shown without their modal loop, which would wait for a user.
bool SaveShown(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    // Lets the freshly shown window lay out and paint before it is grabbed.
    QApplication::processEvents();
    const bool saved = Save(window, folder, name);
    window.hide();
    return saved;
}

// A run caught half way, at a fixed point, so that the picture does not change.
bool SaveRunning(TForm1& form, const QDir& folder) {
    // Everything is selected and the bar is set to 2 of the item count, so each capture matches;
    // the changes are undone afterwards so the next capture starts from the idle window.
    form.FileList.selectAll();
    form.SetRunning(true);
    form.BatchProgress(2, form.FileList.ItemCount());
    QApplication::processEvents();
    const bool saved = Save(form, folder, QStringLiteral("progress-window.png"));
    form.SetRunning(false);
    form.FileList.clearSelection();
    return saved;
}

// The report of a run where two of the files shown failed.
bool SaveReport(TForm1& form, const QDir& folder) {
    // Each invented failure takes the file name from the list, joins it to the shown folder for
    // the full path, and leaves the last field empty.
    const auto failed = [&form](int index, std::string_view reason) {
        const std::filesystem::path item = form.FileList.ItemText(index);
        return FileReport{
            item, form.FileList.Folder() / item, FileOutcome::Failed, std::string(reason), {}};
    };
    BatchResult result;
    result.selected = result.done = form.FileList.ItemCount();
    // Two different items are needed, the first and the last. With 7 items they are indexes 0 and
    // 6; with fewer than 2, no report is saved and the exit code becomes 1.
    if (result.selected < 2) return false;
    result.failures = {failed(0, kReasonCannotRead), failed(result.selected - 1, kReasonNotFound)};
    const std::unique_ptr<ReportDialog> report = MakeRunReport(&form, result, {});
    return SaveShown(*report, folder, QStringLiteral("report-window.png"));
}

}  // namespace

void SaveScreenshotsIfAsked(const Windows& windows) {
    if (!qEnvironmentVariableIsSet(kFolderVariable)) return;
    const QDir folder(qEnvironmentVariable(kFolderVariable));
    // The folder is captured by value; windows is captured by reference and must outlive the event
    // loop. Using Form1 as the context object drops the call if that window is destroyed first.
    QTimer::singleShot(0, windows.Form1.get(), [&windows, folder] {
        bool saved = Save(*windows.Form1, folder, QStringLiteral("main-window.png"));
        // The save call comes before "&& saved", so every capture is still attempted after an
        // earlier one has failed.
        saved = SaveShown(*windows.help, folder, QStringLiteral("help-window.png")) && saved;
        saved = SaveShown(*windows.AboutBox, folder, QStringLiteral("about-window.png")) && saved;
        saved = SaveRunning(*windows.Form1, folder) && saved;
        saved = SaveReport(*windows.Form1, folder) && saved;
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace kavrena
