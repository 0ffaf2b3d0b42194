#include "transliteration/BatchRun.h"

#include <algorithm>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WriteObserver.h"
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

// A store the journal refused did not touch the file: that is the reason to tell.
std::string WhyStoreFailed(std::string_view what, const fs::path& path, const RunOptions& options) {
    if (options.journal != nullptr) {
        if (const std::string refused = options.journal->WhyRefused(); !refused.empty())
            return std::string(what) + ": журнал отмены не записан: " + refused;
    }
    return WhyNotWritten(what, path);
}

template <typename Store>
void StoreTag(FileReport& report, std::string_view what, const RunOptions& options, Store store) {
    if (options.dryRun || store()) {
        Written(report);
    } else {
        Fail(report, WhyStoreFailed(what, report.path, options));
    }
}

template <typename Load, typename Store>
void RunID3v2Pass(TID3v2& tag, FileReport& report, const RunOptions& options, Load load,
                  Store store) {
    tag.KeepFrames = options.keepFrames;
    tag.Observer = options.journal;
    if (!load()) return;
    if (const std::string_view reason = UnreadableTagReason(tag); !reason.empty()) {
        Fail(report, std::string(reason));
        return;
    }
    if (!CanRewrite(tag)) return;
    std::array<std::string, kTransliteratedID3v2Fields.size()> before;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ID3v2Field& field = kTransliteratedID3v2Fields[i];
        before[i] = tag.*field.text;
        (tag.*field.set)(Transliterate(tag.*field.text));
    }
    const std::vector<Fact> facts = ID3v2Facts(tag, before, options.dryRun);
    report.facts.insert(report.facts.end(), facts.begin(), facts.end());
    StoreTag(report, kID3v2NotWritten, options, store);
}

template <typename Load, typename Store>
void RunID3v1Pass(TID3v1& tag, FileReport& report, const RunOptions& options, Load load,
                  Store store) {
    tag.Observer = options.journal;
    if (!load()) {
        Fail(report, std::string(kReasonCannotRead));
        return;
    }
    if (!tag.Exists) return;
    std::array<std::string, kTransliteratedID3v1Fields.size()> before;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ID3v1Field& field = kTransliteratedID3v1Fields[i];
        before[i] = (tag.*field.get)();
        (tag.*field.set)(Transliterate(before[i]));
    }
    const std::vector<Fact> facts = ID3v1Facts(tag, before, tag.LyricsExists, options.dryRun);
    report.facts.insert(report.facts.end(), facts.begin(), facts.end());
    StoreTag(report, kID3v1NotWritten, options, store);
}

// Each step opens the file itself, as a file another program holds or a read-only file needs.
void TransliterateByPath(FileReport& report, TID3v1& id3v1, TID3v2& id3v2,
                         const RunOptions& options) {
    const fs::path& path = report.path;
    if (!FileExists(path)) {
        Fail(report, std::string(kReasonNotFound));
        return;
    }
    RunID3v2Pass(
        id3v2, report, options, [&] { return id3v2.Load(path); },
        [&] { return id3v2.Store(path); });
    RunID3v1Pass(
        id3v1, report, options, [&] { return id3v1.Load(path); },
        [&] { return id3v1.Store(path); });
}

FileReport TransliterateFile(const fs::path& item, const fs::path& path, TID3v1& id3v1,
                             TID3v2& id3v2, const RunOptions& options) {
    FileReport report{item, path, FileOutcome::NoTags, {}, {}};
    File file;
    // A preview opens nothing for writing.
    const OpenMode mode = options.dryRun ? OpenMode::ReadDenyWrite : OpenMode::ReadWriteDenyAll;
    if (!file.Open(path, mode) || (!options.dryRun && file.IsReadOnly())) {
        file.Close();
        TransliterateByPath(report, id3v1, id3v2, options);
        return report;
    }
    // One open serves both passes; the same steps, without opening the file five times.
    RunID3v2Pass(
        id3v2, report, options, [&] { return id3v2.Load(file); },
        [&] { return id3v2.Store(file, path); });
    if (file.IsOpen()) {
        RunID3v1Pass(
            id3v1, report, options, [&] { return id3v1.Load(file); },
            [&] { return id3v1.Store(file, path); });
    } else {  // the ID3v2 pass rebuilt the file: the open one is gone
        RunID3v1Pass(
            id3v1, report, options, [&] { return id3v1.Load(path); },
            [&] { return id3v1.Store(path); });
    }
    return report;
}

void CountLosses(const FileReport& report, BatchResult& result) {
    const auto has = [&](FactKind kind) {
        return std::any_of(report.facts.begin(), report.facts.end(),
                           [&](const Fact& fact) { return fact.kind == kind; });
    };
    if (has(FactKind::Dropped)) ++result.withDroppedFrames;
    if (has(FactKind::Changed) || has(FactKind::Cut) || has(FactKind::Unshown))
        ++result.withOtherLosses;
}

// "в 1 файле", "в 12 файлах", "в 21 файле".
std::string InFiles(int count) {
    const bool one = count % 10 == 1 && count % 100 != 11;
    return "в " + std::to_string(count) + (one ? " файле" : " файлах");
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
                                  const ShowMessage& showMessage, const ReportFile& reportFile,
                                  const RunOptions& options) {
    BatchResult result;
    const int count = list.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (!list.IsSelected(index)) continue;
        ++result.selected;
        const fs::path item = list.ItemText(index);
        const FileReport report =
            TransliterateFile(item, ItemPath(list.Folder(), item), id3v1, id3v2, options);
        if (report.outcome == FileOutcome::Transliterated) CountLosses(report, result);
        if (reportFile) reportFile(report);
        if (report.outcome == FileOutcome::Failed) result.failures.push_back(report);
    }
    if (showMessage) showMessage(ClosingMessage(result), std::string(kApplicationTitle));
    return result;
}

bool IsNote(const Fact& fact) {
    return fact.kind != FactKind::Transliterated;
}

std::string LossSummary(const BatchResult& result, bool preview) {
    std::string text;
    if (result.withDroppedFrames > 0)
        text = InFiles(result.withDroppedFrames) + (preview ? " будут удалены" : " удалены") +
               " картинки и другие кадры";
    if (result.withOtherLosses > 0)
        text += (text.empty() ? "" : "; ") + InFiles(result.withOtherLosses) +
                (preview ? " поля потеряют" : " поля потеряли") + " часть текста";
    if (!text.empty()) text.replace(0, 2, "В");  // a capital to start the line
    return text;
}

std::string ClosingReport(const BatchResult& result) {
    std::string text = ClosingMessage(result);
    if (const std::string losses = LossSummary(result); !losses.empty())
        text.append("\n").append(losses).append(".");
    return text;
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
