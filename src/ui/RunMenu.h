#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "transliteration/Runs.h"
#include "transliteration/Settings.h"

namespace kavrena {

// What the menu items "Отменить последнюю транслитерацию" and "Сохранять картинки и другие
// кадры" do. The window keeps its choice in the settings file the command line reads, so
// both remember one choice.

// The settings a run from the window takes: the file's, with the menu item's choice.
Settings WindowRunSettings(bool keepFrames);
// Whether frames are kept, as the settings file says.
bool KeepFramesChosen();
// Remembers the choice; tells the user when the settings file cannot be written.
void RememberKeepFrames(QWidget* owner, bool keep);
// The lines a run from the window adds to its closing report: what was lost, and the old
// runs the journal let go.
std::vector<std::string> ClosingNotes(const JournaledRun& run, const Settings& settings);
// Undoes the last run and tells what came of it.
void UndoLastRun(QWidget* owner);

}  // namespace kavrena
