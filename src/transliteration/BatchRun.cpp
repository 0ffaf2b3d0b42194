#include "transliteration/BatchRun.h"

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "transliteration/Transliteration.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kID3v2NotWritten = "тег ID3v2 не записан";
constexpr std::string_view kID3v1NotWritten = "тег ID3v1 не записан";
constexpr std::string_view kReadOnly = "файл только для чтения";
constexpr std::string_view kBusy = "файл занят другой программой или нет прав на запись";

struct ProblemReason {
    TagProblem problem;
    std::string_view reason;
};
constexpr ProblemReason kProblemReasons[] = {
    {TagProblem::InvalidSize, "тег ID3v2 не записан: размер в заголовке тега повреждён"},
    {TagProblem::EncryptedFrame, "тег ID3v2 не записан: в нём есть зашифрованный кадр"},
    {TagProblem::UnreadableCompressed, "тег ID3v2 не записан: сжатый кадр не распаковывается"},
    {TagProblem::ReadError, "тег ID3v2 не записан: ошибка чтения файла"},
};

std::string WhyNotWritten(std::string_view what, const fs::path& path) {
    return std::string(what) + ": " + std::string(IsReadOnly(path) ? kReadOnly : kBusy);
}

void Fail(FileReport& report, std::string reason) {
    if (report.outcome == FileOutcome::Failed) return;  // the first cause is the one to tell
    report.outcome = FileOutcome::Failed;
    report.reason = std::move(reason);
}

void Written(FileReport& report) {
    if (report.outcome != FileOutcome::Failed) report.outcome = FileOutcome::Transliterated;
}

template <typename Load, typename Store>
void RunID3v2Pass(TID3v2& tag, FileReport& report, Load load, Store store) {
    if (!load()) return;
    if (const std::string_view reason = UnreadableTagReason(tag); !reason.empty()) {
        Fail(report, std::string(reason));
        return;
    }
    if (!CanRewrite(tag)) return;
    for (const ID3v2Field& field : kTransliteratedID3v2Fields) {
        (tag.*field.set)(Transliterate(tag.*field.text));
    }
    if (store()) {
        Written(report);
    } else {
        Fail(report, WhyNotWritten(kID3v2NotWritten, report.path));
    }
}

template <typename Load, typename Store>
void RunID3v1Pass(TID3v1& tag, FileReport& report, Load load, Store store) {
    if (!load()) {
        Fail(report, std::string(kReasonCannotRead));
        return;
    }
    if (!tag.Exists) return;
    for (const ID3v1Field& field : kTransliteratedID3v1Fields) {
        (tag.*field.set)(Transliterate((tag.*field.get)()));
    }
    if (store()) {
        Written(report);
    } else {
        Fail(report, WhyNotWritten(kID3v1NotWritten, report.path));
    }
}

// Each step opens the file itself, as a file another program holds or a read-only file needs.
void TransliterateByPath(FileReport& report, TID3v1& id3v1, TID3v2& id3v2) {
    const fs::path& path = report.path;
    if (!FileExists(path)) {
        Fail(report, std::string(kReasonNotFound));
        return;
    }
    RunID3v2Pass(
        id3v2, report, [&] { return id3v2.Load(path); }, [&] { return id3v2.Store(path); });
    RunID3v1Pass(
        id3v1, report, [&] { return id3v1.Load(path); }, [&] { return id3v1.Store(path); });
}

FileReport TransliterateFile(const fs::path& item, const fs::path& path, TID3v1& id3v1,
                             TID3v2& id3v2) {
    FileReport report{item, path, FileOutcome::NoTags, {}};
    File file;
    if (!file.Open(path, OpenMode::ReadWriteDenyAll) || file.IsReadOnly()) {
        file.Close();
        TransliterateByPath(report, id3v1, id3v2);
        return report;
    }
    // One open serves both passes; the same steps, without opening the file five times.
    RunID3v2Pass(
        id3v2, report, [&] { return id3v2.Load(file); }, [&] { return id3v2.Store(file, path); });
    if (file.IsOpen()) {
        RunID3v1Pass(
            id3v1, report, [&] { return id3v1.Load(file); }, [&] { return id3v1.Store(file, path); });
    } else {  // the ID3v2 pass rebuilt the file: the open one is gone
        RunID3v1Pass(
            id3v1, report, [&] { return id3v1.Load(path); }, [&] { return id3v1.Store(path); });
    }
    return report;
}

}  // namespace

fs::path ItemPath(const fs::path& folder, const fs::path& item) {
    return folder / item;
}

bool CanRewrite(const TID3v2& tag) {
    return tag.Exists && tag.Problem == TagProblem::None && tag.Version >= 2 && tag.Version <= 4 &&
           tag.TotalSize > 0;
}

std::string_view UnreadableTagReason(const TID3v2& tag) {
    if (!tag.Exists) return {};
    for (const ProblemReason& entry : kProblemReasons) {
        if (entry.problem == tag.Problem) return entry.reason;
    }
    return {};
}

BatchResult TransliterateSelected(const FileListSource& list, TID3v1& id3v1, TID3v2& id3v2,
                                  const ShowMessage& showMessage, const ReportFile& reportFile) {
    BatchResult result;
    const int count = list.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (!list.IsSelected(index)) continue;
        ++result.selected;
        const fs::path item = list.ItemText(index);
        const FileReport report =
            TransliterateFile(item, ItemPath(list.Folder(), item), id3v1, id3v2);
        if (reportFile) reportFile(report);
        if (report.outcome == FileOutcome::Failed) result.failures.push_back(report);
    }
    if (showMessage) showMessage(ClosingMessage(result), std::string(kApplicationTitle));
    return result;
}

std::string ClosingMessage(const BatchResult& result) {
    if (result.failures.empty()) return std::string(kAllDoneMessage);
    std::string text = "Не все файлы транслитированы. Файлов с ошибками: " +
                       std::to_string(result.failures.size()) + " из " +
                       std::to_string(result.selected) + ".";
    for (const FileReport& failure : result.failures) {
        text.append("\n").append(failure.item.string()).append(" — ").append(failure.reason);
    }
    return text;
}

}  // namespace kavrena
