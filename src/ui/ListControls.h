#pragma once

// The drive selector, folder list and file list of the main window. They know nothing of
// each other: the window's handlers move one when another changes.

#include <QComboBox>
#include <QListWidget>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "transliteration/BatchRun.h"
#include "ui/Volumes.h"

class QKeyEvent;

namespace kavrena {

// A path as the lists show it: each name read as UTF-8, or as code page 1251 when it is not
// UTF-8; the bytes on disk stay what the file operations use.
QString ShownPath(const std::filesystem::path& path);

// The mounted volumes, starting on the one that holds the process's current folder. The
// list follows the mount table: a stick plugged in later appears, one taken out goes.
class DriveComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit DriveComboBox(QWidget* parent);
    ~DriveComboBox() override;

    std::filesystem::path Drive() const;
    const VolumeTable& Volumes() const { return volumes_; }
    // Lists these volumes, on the same one when it is still there, else on the one that
    // now holds its folder; VolumesChanged follows, never Changed.
    void Refresh(VolumeTable volumes);
    // Selects the volume mounted at `root`; Changed follows when it is another one.
    // False, with nothing changed, when no such volume is listed.
    bool SetDrive(const std::filesystem::path& root);
    // The listed volume the path lies on.
    std::optional<std::filesystem::path> VolumeHolding(const std::filesystem::path& path) const;

  signals:
    // The user picked another volume, or the program set one.
    void Changed();
    void VolumesChanged();

  private:
    void Fill();

    VolumeTable volumes_;
    int mountTable_ = -1;
};

// The folders from the volume's root down to the current folder, then the current folder's
// subfolders by name; a double-click or Enter opens one. Starts in the process's current
// folder. Each volume keeps the folder last shown on it.
class FolderListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit FolderListBox(QWidget* parent);

    const std::filesystem::path& Folder() const { return folder_; }
    const std::filesystem::path& Drive() const { return drive_; }
    // A folder that cannot be read, or that lies on no listed volume, is reported in a
    // message box and the list stays as it was; the result says whether it is now shown.
    // Shows the folder last shown on that volume, its root the first time.
    // When that folder is gone, or the volume mounted there now is another one without
    // it, the root is shown.
    bool SetDrive(const std::filesystem::path& root);
    bool SetFolder(const std::filesystem::path& folder);
    void SetVolumes(VolumeTable volumes) { volumes_ = std::move(volumes); }

  signals:
    // The current folder changed, whoever changed it.
    void Changed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    enum class OnFailure { Report, KeepQuiet };
    // A folder that cannot be shown leaves the list, its highlight too, as it was.
    bool Show(const std::filesystem::path& drive, const std::filesystem::path& folder,
              OnFailure onFailure = OnFailure::Report);
    void Open(const QListWidgetItem* item);

    VolumeTable volumes_;
    int folderRow_ = -1;
    std::filesystem::path drive_;
    std::filesystem::path folder_;
    std::map<std::filesystem::path, std::filesystem::path> lastFolderOn_;
};

// The ".mp3" files of a folder (any case), by name; several may be selected. Starts in the
// process's current folder.
class FileListBox : public QListWidget, public FileListSource {
  public:
    explicit FileListBox(QWidget* parent);

    // Setting the folder already shown keeps the list and its selection. A folder that
    // cannot be read is reported and the list stays as it was.
    bool SetFolder(const std::filesystem::path& folder);
    // Reads the folder shown again, for names changed since; the selection goes.
    bool Reread();
    // Selects exactly the listed files of these names; gives back the names not listed.
    std::vector<std::filesystem::path> Select(const std::vector<std::filesystem::path>& names);
    // The selected files, whole paths, in list order.
    std::vector<std::filesystem::path> SelectedPaths() const;

    int ItemCount() const override;
    bool IsSelected(int index) const override;
    std::filesystem::path ItemText(int index) const override;
    std::filesystem::path Folder() const override { return folder_; }

  private:
    std::filesystem::path folder_;
};

}  // namespace kavrena
