#pragma once

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "transliteration/BatchRun.h"

namespace kavrena {

// The closing report when something went wrong or was left undone: summary lines, then one
// row per file with its full path and what happened to it. Its size is bounded, so any
// number of rows fits the screen; the list scrolls.
class ReportDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ReportDialog(QWidget* owner);

    // Lines stand above the list in the order added; the first is the closing message.
    void AddSummaryLine(const QString& text);
    QStringList SummaryLines() const;
    void AddRow(const std::filesystem::path& path, const QString& what);
    // The rows chosen, or all when none is, one "path — what" line each.
    QString RowsAsText() const;

    // Sized for its rows, within the screen it opens on, centred over its owner.
    void FitAndCentre();

    QLabel Icon;
    QWidget Summary;
    QTreeWidget Rows;
    QAction CopyAction;
    QDialogButtonBox Buttons;
    QPushButton* Copy = nullptr;  // the button box's

  private:
    void CopyRows() const;
};

// What a file came to, as the report's rows say it.
QString Outcome(const FileReport& report);

// The report of a run that did not go through: its failures, or every file it went
// through when it was stopped. Null when every file went through.
// `notes` stand below the first line: what the run lost, old runs let go.
std::unique_ptr<ReportDialog> MakeRunReport(QWidget* owner, const BatchResult& result,
                                            const std::vector<FileReport>& handled,
                                            const std::vector<std::string>& notes = {});

// The closing words of a run: the single message box when every file went through, the
// report otherwise.
void ShowRunReport(QWidget* owner, const BatchResult& result,
                   const std::vector<FileReport>& handled,
                   const std::vector<std::string>& notes = {});

}  // namespace kavrena
