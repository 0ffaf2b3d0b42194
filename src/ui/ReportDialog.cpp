/*
 * Builds the report shown after a batch run. MakeRunReport decides whether a run needs one, fills
 * a ReportDialog with summary lines and one row per file with its outcome, then sizes and places
 * it. ShowRunReport runs that dialog modally, or shows a plain message box when the run was not
 * stopped and nothing failed. Inside the dialog, Summary's layout holds the label lines and the
 * two-column Rows tree holds the files. Both the Copy button and the Ctrl+C action turn rows into
 * text for the clipboard.
 */
#include "ui/ReportDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "ui/ListControls.h"

namespace kavrena {
namespace {

constexpr int kIconSize = 32;
// As wide as the rows want, within these; the widest holds the longest reason beside a
// path of usual length.
constexpr int kNarrowest = 480;
constexpr int kWidest = 960;
// When path and reason cannot both fit, the path column keeps at least this share of the dialog's
// width.
constexpr int kPathShareInPercent = 45;
// More rows than this scroll inside the table.
constexpr int kRowsShownAtMost = 16;
// Room left to the screen's edges, a window frame and a panel among them.
constexpr int kScreenMargin = 48;

QString Caption() {
    return QString::fromUtf8(kApplicationTitle);
}

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// A NoTags file for which HoldsUntouchedTag holds gets the text about no readable tags, any other
// NoTags file the text about no tags. Failed, and any outcome the switch does not name, show the
// run's own reason.
QString Outcome(const FileReport& report) {
    switch (report.outcome) {
        case FileOutcome::Transliterated:
            return QStringLiteral("транслитирован");
        case FileOutcome::NoTags:
            return HoldsUntouchedTag(report) ? QStringLiteral("читаемых тегов нет, файл не изменён")
                                             : QStringLiteral("тегов нет, файл не изменён");
        case FileOutcome::Failed:
            break;
    }
    return Utf8(report.reason);
}

ReportDialog::ReportDialog(QWidget* owner)
    : QDialog(owner),
      Icon(this),
      Summary(this),
      Rows(this),
      CopyAction(QStringLiteral("Копировать"), this),
      Buttons(QDialogButtonBox::Ok, this) {
    setWindowTitle(Caption());
    setSizeGripEnabled(true);

    Icon.setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize));
    Icon.setAlignment(Qt::AlignTop);

    Rows.setColumnCount(2);
    Rows.setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Что с ним")});
    Rows.setRootIsDecorated(false);
    Rows.setUniformRowHeights(true);
    Rows.setSelectionMode(QAbstractItemView::ExtendedSelection);
    Rows.setSelectionBehavior(QAbstractItemView::SelectRows);
    // A long path keeps its both ends, the file's name among them; the tooltip has it whole.
    Rows.setTextElideMode(Qt::ElideMiddle);
    Rows.header()->setStretchLastSection(true);
    CopyAction.setShortcut(QKeySequence::Copy);
    // This shortcut context lets Ctrl+C reach the action whenever the table has focus.
    // ActionsContextMenu puts the same action in its right-click menu.
    CopyAction.setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Rows.addAction(&CopyAction);
    Rows.setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(&CopyAction, &QAction::triggered, this, &ReportDialog::CopyRows);

    Copy = Buttons.addButton(QStringLiteral("Копировать"), QDialogButtonBox::ActionRole);
    // Not auto-default, so Enter closes the dialog through Ok rather than copying.
    Copy->setAutoDefault(false);
    connect(Copy, &QPushButton::clicked, this, &ReportDialog::CopyRows);
    connect(&Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Summary gets its layout here; AddSummaryLine and SummaryLines both reach it through
    // Summary.layout().
    auto* lines = new QVBoxLayout(&Summary);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(&Icon);
    top->addWidget(&Summary, 1);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(top);
    whole->addWidget(&Rows, 1);
    whole->addWidget(&Buttons);
}

void ReportDialog::AddSummaryLine(const QString& text) {
    auto* line = new QLabel(text, &Summary);
    // Plain text, so a file name with markup-like characters is shown as it is; selectable, so a
    // line can be copied by hand.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Summary.layout()->addWidget(line);
}

QStringList ReportDialog::SummaryLines() const {
    QStringList lines;
    // Walks the layout in the order the lines were added, skipping any item that is not a label.
    for (int index = 0; index < Summary.layout()->count(); ++index) {
        if (auto* line = qobject_cast<QLabel*>(Summary.layout()->itemAt(index)->widget()))
            lines << line->text();
    }
    return lines;
}

void ReportDialog::AddRow(const std::filesystem::path& path, const QString& what) {
    auto* row = new QTreeWidgetItem(&Rows, {ShownPath(path), what});
    // The path column elides in the middle, so the tooltip carries the whole shown path.
    row->setToolTip(0, row->text(0));
    row->setToolTip(1, what);
}

QString ReportDialog::RowsAsText() const {
    QList<QTreeWidgetItem*> chosen = Rows.selectedItems();
    // With nothing selected, every row is copied.
    if (chosen.isEmpty()) {
        for (int index = 0; index < Rows.topLevelItemCount(); ++index)
            chosen << Rows.topLevelItem(index);
    } else {  // in the list's order, whatever order they were picked in
        // selectedItems follows the order of picking; sorting by row index restores the list's
        // order.
        std::sort(chosen.begin(), chosen.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            return Rows.indexOfTopLevelItem(a) < Rows.indexOfTopLevelItem(b);
        });
    }
    QString text;
    for (const QTreeWidgetItem* row : chosen)
        text += row->text(0) + QStringLiteral(" — ") + row->text(1) + QLatin1Char('\n');
    return text;
}

void ReportDialog::CopyRows() const {
    QApplication::clipboard()->setText(RowsAsText());
}

void ReportDialog::FitAndCentre() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The frame is not known before the first showing; the owner's is the best guess.
    const QMargins frame =
        owner ? QMargins(owner->geometry().left() - owner->frameGeometry().left(),
                         owner->geometry().top() - owner->frameGeometry().top(),
                         owner->frameGeometry().right() - owner->geometry().right(),
                         owner->frameGeometry().bottom() - owner->geometry().bottom())
              : QMargins();
    // The owner's frame is taken off the screen's free area, so the dialog's own frame should fit
    // as well.
    const QRect available =
        (owner ? owner->screen() : screen())->availableGeometry().marginsRemoved(frame);
    const QSize room = available.size() - QSize(kScreenMargin, kScreenMargin);
    setMaximumSize(room);

    // As tall as its rows need, up to a screenful of them; more rows scroll.
    const int rowHeight = std::max(Rows.sizeHintForRow(0), fontMetrics().height());
    // The font height is the least a row gets. A table of 40 rows shows 16 and scrolls; an empty
    // one still leaves room for one.
    const int rowsShown = std::clamp(Rows.topLevelItemCount(), 1, kRowsShownAtMost);
    // The fixed height makes the dialog's sizeHint below include exactly that many rows; the
    // limits are loosened again afterwards so the user can resize.
    Rows.setFixedHeight(Rows.header()->sizeHint().height() + rowsShown * rowHeight +
                        2 * Rows.frameWidth());
    Rows.resizeColumnToContents(0);
    Rows.resizeColumnToContents(1);
    // The width the contents want: both columns at their natural width, plus a vertical scroll
    // bar, the table's frame and the dialog's side margins.
    const int wanted = Rows.columnWidth(0) + Rows.columnWidth(1) +
                       Rows.verticalScrollBar()->sizeHint().width() + 2 * Rows.frameWidth() +
                       layout()->contentsMargins().left() + layout()->contentsMargins().right();
    // Clamped to 480..960 wide, then bounded by the room on screen.
    const QSize size =
        QSize(std::clamp(wanted, kNarrowest, kWidest), sizeHint().height()).boundedTo(room);
    // The path takes what the reason leaves, and at least its share when both do not fit.
    const int leftByReason = size.width() - (wanted - Rows.columnWidth(0));
    // For example, columns of 700 and 400 plus 100 for the rest give wanted 1200 and a width of
    // 960. The reason leaves 960 − 500 = 460, above the 45% share of 432, so the path column
    // shrinks from 700 to 460. A column already narrower is never widened.
    Rows.setColumnWidth(0,
                        std::min(Rows.columnWidth(0),
                                 std::max(leftByReason, size.width() * kPathShareInPercent / 100)));
    // The fixed height gives way to a minimum of two rows and no maximum, now that sizeHint has
    // been read.
    Rows.setMinimumHeight(2 * rowHeight);
    Rows.setMaximumHeight(QWIDGETSIZE_MAX);

    // Centred on the owner window, or on the free screen area when there is none.
    QRect placed = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size,
                                       owner ? owner->geometry() : available);
    // On the screen even when the owner stands partly off it.
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() - size.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() - size.height()));
    // Placed before the first showing, so the toolkit does not guess from a frame it
    // does not know yet.
    setGeometry(placed);
}

std::unique_ptr<ReportDialog> MakeRunReport(QWidget* owner, const BatchResult& result,
                                            const std::vector<FileReport>& handled,
                                            const std::vector<std::string>& notes) {
    // No dialog when the run finished without failures; the caller then shows a plain message.
    if (!result.stopped && result.failures.empty()) return nullptr;
    auto report = std::make_unique<ReportDialog>(owner);
    report->AddSummaryLine(Utf8(ClosingSummary(result)));
    for (const std::string& note : notes)
        report->AddSummaryLine(Utf8(note));
    // A stopped run lists every file handled so far; a finished one lists only its failures.
    if (result.stopped) {
        report->AddSummaryLine(QStringLiteral("Файлы, с которыми работа была сделана:"));
        // The failed ones first: among thousands done they would be lost.
        for (const bool failed : {true, false}) {
            for (const FileReport& file : handled) {
                if ((file.outcome == FileOutcome::Failed) == failed)
                    report->AddRow(file.path, Outcome(file));
            }
        }
    } else {
        for (const FileReport& failure : result.failures)
            report->AddRow(failure.path, Outcome(failure));
    }
    // Sized only after all rows are in, since its widths and height are measured from them.
    report->FitAndCentre();
    return report;
}

void ShowRunReport(QWidget* owner, const BatchResult& result,
                   const std::vector<FileReport>& handled, const std::vector<std::string>& notes) {
    // The dialog is deleted when exec returns and the unique_ptr leaves scope.
    if (const std::unique_ptr<ReportDialog> report = MakeRunReport(owner, result, handled, notes)) {
        report->exec();
        return;
    }
    std::string text = ClosingSummary(result);
    // The notes follow the summary, each on its own line, as in the dialog.
    for (const std::string& note : notes)
        text.append("\n").append(note);
    QMessageBox box(QMessageBox::Information, Caption(), Utf8(text), QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace kavrena
