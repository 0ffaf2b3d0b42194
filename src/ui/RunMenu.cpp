#include "ui/RunMenu.h"

#include <QMessageBox>

#include "transliteration/BatchRun.h"
#include "transliteration/Runs.h"

namespace kavrena {
namespace {

QString Caption() {
    return QString::fromUtf8(kApplicationTitle);
}

}  // namespace

Settings WindowRunSettings(bool keepFrames) {
    Settings settings = LoadSettings(SettingsPath()).settings;
    settings.keepFrames = keepFrames;
    return settings;
}

bool KeepFramesChosen() {
    return LoadSettings(SettingsPath()).settings.keepFrames;
}

void RememberKeepFrames(QWidget* owner, bool keep) {
    if (SaveSetting(SettingsPath(), kKeepFramesKey, keep ? "yes" : "no")) return;
    QMessageBox::warning(owner, Caption(),
                         QStringLiteral("Не удалось сохранить настройку в файле «%1»: выбор "
                                        "действует до закрытия программы.")
                             .arg(QString::fromStdString(SettingsPath().string())));
}

std::vector<std::string> ClosingNotes(const JournaledRun& run, const Settings& settings) {
    std::vector<std::string> notes;
    if (const std::string losses = LossSummary(run.result); !losses.empty())
        notes.push_back(losses + ".");
    for (const std::string& note : PruneNotes(run.pruned, settings))
        notes.push_back(note);
    return notes;
}

void UndoLastRun(QWidget* owner) {
    const Settings settings = LoadSettings(SettingsPath()).settings;
    const UndoResult undo = UndoNamedRun({}, settings);
    const bool whole = undo.error.empty() && undo.Refused() == 0;
    std::string text = UndoMessage(undo);
    for (const std::string& note : PruneNotes(undo.pruned, settings))
        text.append("\n").append(note);
    QMessageBox box(whole ? QMessageBox::Information : QMessageBox::Warning, Caption(),
                    QString::fromStdString(text), QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace kavrena
