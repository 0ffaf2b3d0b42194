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

void UndoLastRun(QWidget* owner) {
    const UndoResult undo = UndoNamedRun({}, LoadSettings(SettingsPath()).settings);
    const bool whole = undo.error.empty() && undo.Refused() == 0;
    QMessageBox box(whole ? QMessageBox::Information : QMessageBox::Warning, Caption(),
                    QString::fromStdString(UndoMessage(undo)), QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace kavrena
