/*
 * Links the window's "Работа" menu to the settings file that the command line also reads. A run's
 * settings are loaded fresh from that file and then overlaid with the menu's four choices. Each
 * toggle is written back one key at a time, with a warning when the write fails. An undo is split
 * in two: UndoLastRun does the work without touching any widget, so it can run on a worker thread.
 * TellUndo must then be called on the GUI thread with its result; it shows one message box, or the
 * scrolling report when files were refused.
 */
#include "ui/RunMenu.h"

#include <QMessageBox>
#include <algorithm>

#include "transliteration/BatchRun.h"
#include "transliteration/Runs.h"
#include "ui/ReportDialog.h"

namespace kavrena {
namespace {

QString Caption() {
    return QString::fromUtf8(kApplicationTitle);
}

// Any number of files left alone: the report of bounded size lists them.
void ShowRefusals(QWidget* owner, const UndoResult& undo, const std::vector<std::string>& lines) {
    // A local modal dialog: exec() blocks until the user closes it, and the dialog is destroyed on
    // return.
    ReportDialog report(owner);
    for (const std::string& line : lines)
        report.AddSummaryLine(QString::fromStdString(line));
    // Only refused files become rows, so the report lists just the files whose tags were not given
    // back.
    for (const RestoreReport& file : undo.files) {
        if (file.outcome == RestoreOutcome::Refused)
            report.AddRow(file.path, QString::fromStdString(file.reason));
    }
    report.FitAndCentre();
    report.exec();
}

}  // namespace

Settings WindowRunSettings(const MenuChoices& choices) {
    // The whole file is read so that every setting the menu does not show keeps its saved value,
    // while the four menu choices override what the file holds for them.
    Settings settings = LoadSettings(SettingsPath()).settings;
    settings.keepFrames = choices.keepFrames;
    settings.scheme = choices.scheme;
    settings.ascii = choices.ascii;
    settings.rename = choices.rename;
    return settings;
}

MenuChoices SavedChoices() {
    const Settings settings = LoadSettings(SettingsPath()).settings;
    // The braced values must stay in MenuChoices' field order: keepFrames, scheme, ascii, rename.
    return {settings.keepFrames, settings.scheme, settings.ascii, settings.rename};
}

QString SchemeCaption(const SchemeInfo& info) {
    // The views need not end in a null byte, so the length is passed explicitly rather than
    // relying on one.
    const auto text = [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    return QStringLiteral("%1 — %2").arg(text(info.name), text(info.standard));
}

void RememberChoice(QWidget* owner, std::string_view key, std::string_view value) {
    // On failure the menu item keeps its new check state, so the choice still applies in this
    // session even though the file was not updated.
    if (SaveSetting(SettingsPath(), key, value)) return;
    QMessageBox::warning(owner, Caption(),
                         QStringLiteral("Не удалось сохранить настройку в файле «%1»: выбор "
                                        "действует до закрытия программы.")
                             .arg(QString::fromStdString(SettingsPath().string())));
}

// Notes follow a fixed order: losses first, then the count of renamed files and folders, then one
// line per pruned old run. An empty loss summary adds no line.
std::vector<std::string> ClosingNotes(const JournaledRun& run, const Settings& settings) {
    std::vector<std::string> notes;
    if (const std::string losses = LossSummary(run.result); !losses.empty())
        notes.push_back(losses + ".");
    if (run.result.renamed > 0)
        notes.push_back(
            "Латинские имена получили файлов и папок: " + std::to_string(run.result.renamed) + ".");
    for (const std::string& note : PruneNotes(run.pruned, settings))
        notes.push_back(note);
    return notes;
}

WindowUndo UndoLastRun() {
    WindowUndo done;
    done.settings = LoadSettings(SettingsPath()).settings;
    done.undo = UndoNamedRun({}, done.settings);
    return done;
}

bool TellUndo(QWidget* owner, const WindowUndo& done) {
    const UndoResult& undo = done.undo;
    // The undo's own message always comes first; TellUndo either joins the lines into one box or
    // uses them as the report's summary lines.
    std::vector<std::string> lines{UndoMessage(undo)};
    for (const std::string& note : PruneNotes(undo.pruned, done.settings))
        lines.push_back(note);
    // The report appears only when the undo had no error and refused at least one file. An error,
    // or no refusals, gives a single box instead, with a warning icon only for an error.
    if (undo.error.empty() && undo.Refused() > 0) {
        ShowRefusals(owner, undo, lines);
    } else {
        std::string text = lines.front();
        for (std::size_t index = 1; index < lines.size(); ++index)
            text.append("\n").append(lines[index]);
        QMessageBox box(undo.error.empty() ? QMessageBox::Information : QMessageBox::Warning,
                        Caption(), QString::fromStdString(text), QMessageBox::Ok, owner);
        box.exec();
    }
    // True only if a file with a recorded old name was restored. For example, an undo that
    // restored only tags returns false, so the caller does not reread the file list.
    return std::any_of(undo.files.begin(), undo.files.end(), [](const RestoreReport& file) {
        return !file.oldName.empty() && file.outcome == RestoreOutcome::Restored;
    });
}

}  // namespace kavrena
