#pragma once

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "transliteration/Runs.h"
#include "transliteration/Settings.h"

namespace kavrena {

// What the items of the menu "Работа" beside "Открыть" and "Выход" do: undo the last run;
// keep frames, the scheme, ASCII signs and renaming, each a choice the window keeps in the
// settings file the command line reads, so that both remember one choice.

// The choices the menu shows.
struct MenuChoices {
    bool keepFrames = false;
    Scheme scheme = Scheme::Classic;
    bool ascii = false;
    bool rename = false;
};

// The settings a run from the window takes: the file's, with the menu's choices.
Settings WindowRunSettings(const MenuChoices& choices);
// The choices as the settings file holds them.
MenuChoices SavedChoices();
// Remembers one choice; tells the user when the settings file cannot be written.
void RememberChoice(QWidget* owner, std::string_view key, std::string_view value);
inline void RememberSwitch(QWidget* owner, std::string_view key, bool on) {
    RememberChoice(owner, key, std::string_view(on ? "yes" : "no"));
}
// A scheme's item in the submenu "Схема": its name and what it follows.
QString SchemeCaption(const SchemeInfo& info);
// The lines a run from the window adds to its closing report: what was lost, and the old
// runs the journal let go.
std::vector<std::string> ClosingNotes(const JournaledRun& run, const Settings& settings);
// Undoes the last run, with the settings file's settings. Touches no widget, so that it
// can go on beside the window.
struct WindowUndo {
    Settings settings;
    UndoResult undo;
};
WindowUndo UndoLastRun();
// Tells what came of an undo; true when names were given back.
bool TellUndo(QWidget* owner, const WindowUndo& done);

}  // namespace kavrena
