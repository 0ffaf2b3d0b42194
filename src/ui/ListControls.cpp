/*
 * Fills the main window's three lists from the file system: a drive combo box kept in step with
 * the mount table, a folder list from a volume's root down plus the subfolders, and a list of
 * ".mp3" files. Every row keeps the raw on-disk bytes of its path under kPathRole, while its text
 * comes from ShownPath, so names in code page 1251 read well yet still open. The folder and file
 * lists share NamesIn, SortByName and the indenting RowDelegate. A folder that cannot be read ends
 * in a message box and leaves the list untouched.
 */
#include "ui/ListControls.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCollator>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/CodePage.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// Row data: the path's native bytes, and the indent level that RowDelegate reads.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;

// Pixel heights of folder and file rows; each level shifts a row 8 pixels right, so a row at level
// 3 starts 24 pixels in.
constexpr int kFolderRowHeight = 16;
constexpr int kFileRowHeight = 13;
constexpr int kIndentPerLevel = 8;
constexpr std::string_view kMp3Extension = ".mp3";
// This code only opens the table to be woken when it changes.
constexpr char kMountTablePath[] = "/proc/self/mountinfo";

// Kept as bytes rather than QString, so a name that is not valid UTF-8 comes back byte for byte.
QByteArray Stored(const fs::path& path) {
    return QByteArray::fromStdString(path.native());
}

fs::path StoredPath(const QListWidgetItem* item) {
    return fs::path(item->data(kPathRole).toByteArray().toStdString());
}

// Rows of one fixed height, indented by the level their item carries.
class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    // The width grows by the indent so an indented row is not cut off; the style's height is
    // ignored and the fixed one used.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + Indent(index), height_};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Only the copy's rectangle moves, so icon and text are drawn from the shifted left edge.
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(shifted.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

  private:
    static int Indent(const QModelIndex& index) {
        return index.data(kLevelRole).toInt() * kIndentPerLevel;
    }

    int height_;
};

void ReportError(QWidget* control, const QString& text) {
    QMessageBox::critical(control->window(), QString::fromUtf8(kApplicationTitle), text);
}

// A missing folder and a path that is not a folder share one Russian message, denied access gets
// another; any other error uses the system's own text in the local encoding.
QString Reason(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return QStringLiteral("такой папки больше нет");
    }
    if (error == std::errc::permission_denied) return QStringLiteral("нет прав на чтение");
    return QString::fromLocal8Bit(error.message());
}

QString CannotOpen(const fs::path& folder, const std::error_code& error) {
    return QStringLiteral("Не удалось открыть папку «%1»: %2.")
        .arg(ShownPath(folder), Reason(error));
}

QString OnNoVolume(const fs::path& folder) {
    return QStringLiteral("Папка «%1» не лежит ни на одном диске из списка.")
        .arg(ShownPath(folder));
}

// Names of a folder's entries, unsorted; hidden ones are left out, as file managers do.
template <typename Wanted>
std::vector<fs::path> NamesIn(const fs::path& folder, Wanted wanted, std::error_code& error) {
    std::vector<fs::path> names;
    // An error from opening or from advancing ends the loop and stays in `error`; both callers
    // then drop whatever names were gathered.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.native().starts_with('.')) continue;
        // A per-entry status error is swallowed: both predicates return false then, so an entry
        // whose type cannot be read is simply left out.
        std::error_code statusError;
        if (wanted(*it, statusError)) names.push_back(name);
    }
    return names;
}

// By name as a Russian reader sees it: capitals and small letters alike, "ё" beside "е".
void SortByName(std::vector<fs::path>& names) {
    // A tie under the collator is broken by raw bytes, so "a.mp3" and "A.mp3" get a fixed order
    // that does not depend on how the directory listed them.
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each name is keyed once with its shown text, so no name is decoded again on every
    // comparison; the paths are moved out of `names` and moved back after sorting.
    std::vector<std::pair<QString, fs::path>> keyed;
    keyed.reserve(names.size());
    for (fs::path& name : names)
        keyed.emplace_back(ShownPath(name), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [&collator](const auto& a, const auto& b) {
        const int order = collator.compare(a.first, b.first);
        return order != 0 ? order < 0 : a.second.native() < b.second.native();
    });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

// Names that are not UTF-8 come from old Windows archives and are nearly always in code
// page 1251.
QString ShownName(std::string_view bytes) {
    // Stateless, so each name is decoded on its own; any invalid sequence sets hasError and the
    // whole name is read as code page 1251 instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString shown = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return shown;
    return QString::fromStdString(Cp1251ToUtf8(bytes));
}

bool HasMp3Extension(const fs::path& name) {
    const std::string& text = name.native();
    // At least one byte must come before the extension, so a bare ".mp3" is rejected. Only ASCII
    // capitals are folded, so "Song.MP3" and "song.Mp3" both match.
    if (text.size() <= kMp3Extension.size()) return false;
    return std::equal(kMp3Extension.begin(), kMp3Extension.end(), text.end() - kMp3Extension.size(),
                      text.end(), [](char wanted, char seen) {
                          return wanted ==
                                 (seen >= 'A' && seen <= 'Z' ? static_cast<char>(seen + 32) : seen);
                      });
}

fs::path CurrentFolder() {
    std::error_code error;
    const fs::path folder = fs::current_path(error);
    // Falls back to the root when the current folder cannot be found.
    return error ? fs::path("/") : folder;
}

fs::path Canonical(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    // weakly_canonical resolves symbolic links and "..", even when the tail does not exist. If
    // either step fails, the absolute path is lexically normalised instead, so a path is still
    // returned.
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

void AddRow(QListWidget& list, const QIcon& icon, const QString& text, const fs::path& path,
            int level) {
    // The list owns the item through the parent argument.
    auto* item = new QListWidgetItem(icon, text, &list);
    item->setData(kPathRole, Stored(path));
    item->setData(kLevelRole, level);
}

}  // namespace

QString ShownPath(const fs::path& path) {
    // Each name on its own: a folder in UTF-8 may hold files named in code page 1251.
    const std::string_view native = path.native();
    QString shown;
    // Splits on each '/': "/mnt/x" gives an empty first piece, then "mnt" and "x", and comes out
    // as "/mnt/x".
    std::size_t start = 0;
    for (std::size_t slash = native.find('/'); slash != std::string_view::npos;
         slash = native.find('/', start)) {
        shown += ShownName(native.substr(start, slash - start)) + QLatin1Char('/');
        start = slash + 1;
    }
    return shown + ShownName(native.substr(start));
}

DriveComboBox::DriveComboBox(QWidget* parent)
    : QComboBox(parent), volumes_(VolumeTable::OfThisProcess()) {
    // Filled and set before the signal is connected, so the first selection emits no Changed.
    Fill();
    SetDrive(volumes_.StartVolume());
    connect(this, &QComboBox::currentIndexChanged, this, &DriveComboBox::Changed);
    // The kernel marks the table urgent (POLLPRI) each time a mount comes or goes.
    mountTable_ = ::open(kMountTablePath, O_RDONLY | O_CLOEXEC);
    if (mountTable_ < 0) return;
    // Each activation reads the whole table again through Refresh.
    auto* notifier = new QSocketNotifier(mountTable_, QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this,
            [this] { Refresh(VolumeTable::OfThisProcess()); });
}

DriveComboBox::~DriveComboBox() {
    if (mountTable_ >= 0) ::close(mountTable_);
}

void DriveComboBox::Fill() {
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const fs::path& root : volumes_.Listed())
        addItem(icon, ShownPath(root));
}

void DriveComboBox::Refresh(VolumeTable volumes) {
    const fs::path shown = Drive();
    // An unchanged list leaves the box and its selection alone; the new table is still taken and
    // VolumesChanged still sent.
    const bool same = volumes.Listed() == volumes_.Listed();
    volumes_ = std::move(volumes);
    if (!same) {
        // Signals are blocked while the box is refilled and reselected, so clearing it and picking
        // a volume never emit Changed.
        const QSignalBlocker quiet(this);
        Fill();
        if (!SetDrive(shown)) {
            // The old root is no longer listed: the listed volume that now holds that path is
            // chosen, else the start volume.
            const std::optional<fs::path> holding = volumes_.Holding(shown);
            SetDrive(holding ? *holding : volumes_.StartVolume());
        }
    }
    emit VolumesChanged();
}

fs::path DriveComboBox::Drive() const {
    const auto& listed = volumes_.Listed();
    const int index = currentIndex();
    // The index counts into Listed(), which Fill added in the same order; an empty box gives -1
    // and so an empty path.
    return index >= 0 && index < static_cast<int>(listed.size())
               ? listed[static_cast<std::size_t>(index)]
               : fs::path();
}

bool DriveComboBox::SetDrive(const fs::path& root) {
    const auto& listed = volumes_.Listed();
    // Plain path equality: "/mnt/usb/" does not match a listed "/mnt/usb".
    const auto found = std::find(listed.begin(), listed.end(), root);
    if (found == listed.end()) return false;
    setCurrentIndex(static_cast<int>(found - listed.begin()));
    return true;
}

std::optional<fs::path> DriveComboBox::VolumeHolding(const fs::path& path) const {
    // Canonicalised first, so a relative or symbolic-linked path is matched against the mount
    // points it really lies under.
    return volumes_.Holding(Canonical(path));
}

FolderListBox::FolderListBox(QWidget* parent)
    : QListWidget(parent), volumes_(VolumeTable::OfThisProcess()) {
    setItemDelegate(new RowDelegate(kFolderRowHeight, this));
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, &FolderListBox::Open);
    // Shows the current folder under the start volume, the volume that holds it.
    Show(volumes_.StartVolume(), CurrentFolder());
}

bool FolderListBox::SetDrive(const fs::path& root) {
    const auto remembered = lastFolderOn_.find(root);
    // The remembered folder is tried only when it is not the root itself, the volume mounted at
    // `root` still holds it, and it reads without error. Its failure stays quiet because the root
    // is tried next, with reporting.
    if (remembered != lastFolderOn_.end() && remembered->second != root &&
        volumes_.Holding(remembered->second) == root &&
        Show(root, remembered->second, OnFailure::KeepQuiet)) {
        return true;
    }
    return Show(root, root);
}

bool FolderListBox::SetFolder(const fs::path& folder) {
    const fs::path wanted = Canonical(folder);
    // When IsWithin places the folder under the volume already shown, that volume is kept without
    // asking Holding.
    if (!drive_.empty() && IsWithin(wanted, drive_)) return Show(drive_, wanted);
    const std::optional<fs::path> drive = volumes_.Holding(wanted);
    if (!drive) {
        ReportError(this, OnNoVolume(wanted));
        return false;
    }
    return Show(*drive, wanted);
}

bool FolderListBox::Show(const fs::path& drive, const fs::path& folder, OnFailure onFailure) {
    // When the drive and folder are already shown, nothing is read again and the selection stays.
    if (drive == drive_ && folder == folder_) return true;
    std::error_code error;
    // The folder is read before the list is cleared, so a failure leaves every row in place.
    std::vector<fs::path> subfolders = NamesIn(
        folder,
        [](const fs::directory_entry& entry, std::error_code& e) { return entry.is_directory(e); },
        error);
    if (error) {
        // Puts the highlight back on the current folder's row, which a keyboard move or a click
        // may have shifted.
        setCurrentRow(folderRow_);
        if (onFailure == OnFailure::Report) ReportError(this, CannotOpen(folder, error));
        return false;
    }
    SortByName(subfolders);

    clear();
    const QIcon openFolder = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedFolder = style()->standardIcon(QStyle::SP_DirClosedIcon);
    AddRow(*this, openFolder, ShownPath(drive), drive, 0);
    fs::path path = drive;
    int level = 0;
    // Each step below the root becomes a row one level deeper. For root "/mnt/usb" and folder
    // "/mnt/usb/a/b" the rows are "/mnt/usb" at 0, "a" at 1 and "b" at 2, with b's subfolders at 3
    // and folderRow_ 2. When folder equals the root, the relative path is "." and only the root
    // row is added.
    for (const fs::path& step : folder.lexically_relative(drive)) {
        if (step == ".") continue;
        path /= step;
        AddRow(*this, openFolder, ShownPath(step), path, ++level);
    }
    folderRow_ = count() - 1;
    setCurrentRow(folderRow_);
    // Subfolder rows store whole paths, so Open can pass them straight to SetFolder.
    for (const fs::path& name : subfolders)
        AddRow(*this, closedFolder, ShownPath(name), folder / name, level + 1);

    // Stored only once the rows are built, so a failed read never changes drive_, folder_ or the
    // remembered folder.
    drive_ = drive;
    folder_ = folder;
    lastFolderOn_[drive] = folder;
    emit Changed();
    return true;
}

void FolderListBox::Open(const QListWidgetItem* item) {
    // Every row opens its stored path, the ancestor rows included.
    if (item) SetFolder(StoredPath(item));
}

void FolderListBox::keyPressEvent(QKeyEvent* event) {
    // Return and Enter open the current row instead of the default handling; any other key goes to
    // the list as usual.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Open(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new RowDelegate(kFileRowHeight, this));
    setUniformItemSizes(true);
    // "MultiSelect" as the user knows it: Shift and Ctrl extend the selection.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Starts on the process's current folder, or on "/" when that cannot be found.
    SetFolder(CurrentFolder());
}

bool FileListBox::SetFolder(const fs::path& folder) {
    const fs::path wanted = Canonical(folder);
    // The same canonical folder keeps the list and its selection.
    if (wanted == folder_) return true;
    std::error_code error;
    std::vector<fs::path> files = NamesIn(
        wanted,
        [](const fs::directory_entry& entry, std::error_code& e) {
            // The name is checked first, so only ".mp3" names need the file-type check.
            return HasMp3Extension(entry.path().filename()) && entry.is_regular_file(e);
        },
        error);
    if (error) {
        ReportError(this, CannotOpen(wanted, error));
        return false;
    }
    SortByName(files);
    clear();
    for (const fs::path& name : files)
        AddRow(*this, QIcon(), ShownPath(name), name, 0);
    folder_ = wanted;
    return true;
}

bool FileListBox::Reread() {
    // folder_ is emptied so SetFolder cannot take its early return. It is restored when the read
    // fails, so folder_ still matches the rows shown.
    const fs::path shown = std::exchange(folder_, fs::path());
    if (SetFolder(shown)) return true;
    folder_ = shown;
    return false;
}

std::vector<fs::path> FileListBox::Select(const std::vector<fs::path>& names) {
    // A duplicate in `names` selects its row once, but a name not in the list is returned once per
    // time it was asked for. For {"a.mp3","z.mp3"} with only a.mp3 listed, a.mp3 is selected and
    // {"z.mp3"} returned.
    const std::set<fs::path> wanted(names.begin(), names.end());
    std::set<fs::path> listed;
    // Cleared first, so the selection is exactly the names found, not an addition to the old one.
    clearSelection();
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* entry = item(row);
        const fs::path name = StoredPath(entry);
        if (!wanted.contains(name)) continue;
        if (listed.empty()) {  // the focus frame goes there, so the keyboard goes on from it
            setCurrentItem(entry, QItemSelectionModel::Select);
        } else {
            entry->setSelected(true);
        }
        listed.insert(name);
    }
    std::vector<fs::path> notListed;
    for (const fs::path& name : names) {
        if (!listed.contains(name)) notListed.push_back(name);
    }
    return notListed;
}

std::vector<fs::path> FileListBox::SelectedPaths() const {
    std::vector<fs::path> paths;
    for (int row = 0; row < count(); ++row) {
        // Joins the folder shown with each stored name, since rows hold bare names.
        if (item(row)->isSelected()) paths.push_back(folder_ / StoredPath(item(row)));
    }
    return paths;
}

int FileListBox::ItemCount() const {
    return count();
}

bool FileListBox::IsSelected(int index) const {
    // An index out of range gives a null item, read as not selected; ItemText gives an empty path
    // then.
    const QListWidgetItem* entry = item(index);
    return entry && entry->isSelected();
}

fs::path FileListBox::ItemText(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry ? StoredPath(entry) : fs::path();
}

}  // namespace kavrena
