// kavrena-cli: transliterates the tags of MP3 files from a terminal.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Version.h"
#include "cli/CommandLine.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/ProgramEntry.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Runs.h"
#include "transliteration/Schemes.h"
#include "transliteration/Settings.h"
#include "transliteration/Transliteration.h"
#include "transliteration/Undo.h"

namespace kavrena::cli {
namespace {

namespace fs = std::filesystem;

// Exit statuses: a usage error (2) returns before any file is collected, any failed file, folder
// or undo gives 1, and ProgramMain also turns an unwritten report or an exception into at least 1.
constexpr int kSuccess = 0;
constexpr int kSomethingFailed = 1;
constexpr int kUsageError = 2;
// Every message on stderr starts with this name and a colon, so the lines can be told apart from
// other programs' output.
constexpr std::string_view kProgram = "kavrena-cli";
// Printed at the top of the help text, and after a usage error followed by kTryHelp.
constexpr std::string_view kUsageLine =
    "Использование: kavrena-cli [ПАРАМЕТР]... ПУТЬ...\n"
    "          или: kavrena-cli --undo [ПРОГОН]\n"
    "          или: kavrena-cli --history\n"
    "          или: kavrena-cli --list-schemes\n";
constexpr std::string_view kTryHelp = "Подробнее: kavrena-cli --help\n";

// The options and exit statuses here are the ones the man pages (data/man) describe.
constexpr std::string_view kHelpBody =
    "Переписывает русские буквы в тегах MP3-файлов (ID3v2, ID3v1, Lyrics3) латиницей.\n"
    "ПУТЬ: файл или папка; из папки берутся файлы *.mp3 (в любом регистре) по имени.\n"
    "\n"
    "  -n, --dry-run          ничего не записывать, показать всё, что изменится и пропадёт\n"
    "      --show             показать теги как они есть, ничего не записывать\n"
    "  -r, --recursive        брать файлы и из вложенных папок\n"
    "      --keep-frames      сохранить кадры ID3v2, которые программа сама не пишет\n"
    "                         (картинки, слова песен, свои тексты)\n"
    "      --no-keep-frames   не сохранять их (так по умолчанию)\n"
    "      --scheme=СХЕМА     писать латиницей по СХЕМЕ (по умолчанию classic)\n"
    "      --list-schemes     показать схемы с примерами и выйти\n"
    "      --ascii            и в схеме classic писать кавычки, тире, «№» и другие\n"
    "                         знаки в ASCII (другие схемы делают так всегда)\n"
    "      --no-ascii         оставлять их как есть (так по умолчанию)\n"
    "      --rename           дать латинские имена и файлам, с -r и вложенным папкам\n"
    "                         (занятое имя получает « (2)»; --undo вернёт старые)\n"
    "      --no-rename        не переименовывать (так по умолчанию)\n"
    "      --undo [ПРОГОН]    вернуть файлы, как они были до последнего (или названного)\n"
    "                         прогона; файл, теги которого с тех пор изменились, не трогается\n"
    "      --history          показать прогоны, которые можно отменить\n"
    "      --journal-cap=РАЗМЕР  хранить журнал прогонов не больше РАЗМЕРА (по умолчанию 1G);\n"
    "                         старые прогоны удаляются первыми\n"
    "      --no-journal       не вести журнал (прогон нельзя будет отменить)\n"
    "  -h, --help             показать эту справку и выйти\n"
    "  -V, --version          показать версию программы и выйти\n"
    "\n"
    "Короткие параметры можно объединять (-rn); всё после «--» считается путями.\n";
// Appended after the settings and journal places in HelpText, so the exit codes end the help just
// before the manual and bug-report lines.
constexpr std::string_view kHelpNames =
    "В именах файлов знаки, которых не терпят FAT32 и exFAT (<>:/\\|?* и управляющие),\n"
    "становятся «_», кавычка \" — апострофом; точки и пробелы в конце имени убираются.\n"
    "\n"
    "Код выхода:\n"
    "  0  все файлы обработаны\n"
    "  1  с некоторыми файлами не вышло: каждый назван в stderr с причиной\n"
    "  2  ошибка в командной строке, ни один файл не тронут\n"
    "\n";

// The places are named as the user's own system writes them.
std::string HelpText() {
    // HelpPlaces supplies the settings file, the journal and the manual; an empty manual drops its
    // line.
    const PlacesForHelp places = HelpPlaces();
    std::string text = std::string(kUsageLine) + std::string(kHelpBody) +
                       "Настройки (keep-frames, journal, journal-cap, journal-sync, scheme, ascii, "
                       "rename)\nчитаются из " +
                       std::string(places.settings) +
                       ", по строке «ключ = значение»;\nпараметр командной строки важнее. "
                       "Журнал прогонов: " +
                       std::string(places.journal) + ".\n" + std::string(kHelpNames);
    if (!places.manual.empty()) text += "Полное описание: " + std::string(places.manual) + "\n";
    return text + "Об ошибках сообщайте по адресу <" + std::string(kBugReportAddress) + ">.\n";
}

std::string VersionText() {
    return std::string(kProgram) + " (Kavrena) " + std::string(kVersion) + "\nCopyright (C) " +
           std::string(kCopyrightHolder) +
           "\nПрограмма поставляется без каких-либо гарантий в той мере, в какой это "
           "допускает закон.\n";
}

// Out goes to the output stream and Err to the error stream; ReportWritten later checks that
// stdout actually took everything.
void Out(std::string_view text) {
    WriteText(Stream::Output, text);
}
void Err(std::string_view text) {
    WriteText(Stream::Errors, text);
}

// One report line "NAME: what". The name is escaped by PrintableName, so a file name holding a
// newline cannot split a report line in two.
std::string Line(const fs::path& path, std::string_view what) {
    return PrintableName(path) + ": " + std::string(what) + "\n";
}

// Builds a failed report that names the path in its first two fields, with the reason and no
// facts, in the form LookAtEach and Finish expect.
FileReport Failure(const fs::path& path, std::string_view reason) {
    return {path, path, FileOutcome::Failed, std::string(reason), {}};
}

// Names the failed item on stderr with its reason, which is what exit status 1 promises for every
// such file.
void TellFailure(const FileReport& failure) {
    Err(std::string(kProgram) + ": " + PrintableName(failure.item) + ": " + failure.reason + "\n");
}

// With notesOnly set, only the facts IsNote accepts are printed. A real run prints notes only; a
// preview prints every fact.
void TellFacts(const FileReport& report, bool notesOnly) {
    for (const Fact& fact : report.facts) {
        if (!notesOnly || IsNote(fact)) Out("  " + fact.text + "\n");
    }
}

// The result is taken by value so that unreadable folders can join it. They count as selected and
// go before the file failures. For example, 3 files with 1 failure plus 1 unreadable folder gives
// selected 4 and the message "2 из 4". Each failure's item is replaced by its escaped form before
// the summaries are built.
int Finish(BatchResult result, const Collected& collected) {
    result.selected += static_cast<int>(collected.failures.size());
    result.failures.insert(result.failures.begin(), collected.failures.begin(),
                           collected.failures.end());
    for (FileReport& failure : result.failures)
        failure.item = PathFromArgument(PrintableName(failure.item));
    if (const std::string losses = LossSummary(result); !losses.empty()) Out(losses + ".\n");
    Out(ClosingMessage(result) + "\n");
    if (result.failures.empty()) return kSuccess;
    Err(std::string(kProgram) + ": не удалось обработать файлов: " +
        std::to_string(result.failures.size()) + " из " + std::to_string(result.selected) + "\n");
    return kSomethingFailed;
}

// The settings file, then the command line over it.
Settings Resolve(const Options& options) {
    // Problems in the settings file are reported but do not stop the program; the file's values
    // stay in place for whatever the command line leaves unset.
    const LoadedSettings loaded = LoadSettings(SettingsPath());
    for (const std::string& problem : loaded.problems)
        Err(std::string(kProgram) + ": настройки: " + problem + "\n");
    Settings settings = loaded.settings;
    if (options.keepFrames) settings.keepFrames = *options.keepFrames;
    if (options.journal) settings.journal = *options.journal;
    if (options.journalCap) settings.journalCap = *options.journalCap;
    if (options.scheme) settings.scheme = *options.scheme;
    if (options.ascii) settings.ascii = *options.ascii;
    if (options.rename) settings.rename = *options.rename;
    return settings;
}

// One line a scheme: its name, what it follows, and its example line before and after.
int ListSchemes() {
    // The example is converted to CP1251 and transliterated under the listed scheme, with the
    // second option off. It is then turned back into UTF-8 for the terminal.
    for (const SchemeInfo& info : Schemes()) {
        const std::string latin =
            Cp1251ToUtf8(Transliterate(Utf8ToCp1251(info.example), {info.scheme, false}));
        std::string name(info.name);
        // Pads a name to at least 10 characters so that the columns line up; a longer name is kept
        // whole, not cut.
        name.resize(std::max<std::size_t>(name.size(), 10), ' ');
        Out(name + "  " + std::string(info.standard) + ": " + std::string(info.example) + " -> " +
            latin + "\n");
    }
    return kSuccess;
}

// How a file or a folder the run renamed is told.
std::string_view NoTagsLine(const FileReport& report, bool preview) {
    // Tags that exist but cannot be read are checked first. After that, whether the run renamed
    // the item decides between "the file is unchanged" and "only the tags are unchanged". The
    // preview flag picks the future tense.
    if (HoldsUntouchedTag(report))
        return preview ? "читаемых тегов нет, файл не изменится"
                       : "читаемых тегов нет, файл не изменён";
    if (report.renamedTo.empty())
        return preview ? "тегов нет, файл не изменится" : "тегов нет, файл не изменён";
    return preview ? "тегов нет, теги не изменятся" : "тегов нет, теги не изменены";
}

// The run's folder comes from the first PATH only. It is that path when it is a directory, and
// otherwise its parent. For example, "music/a.mp3" given from /home/x becomes /home/x/music. With
// no paths the result is an empty text.
std::string FolderOfRun(const std::vector<fs::path>& paths) {
    if (paths.empty()) return {};
    std::error_code error;
    const fs::path first = fs::absolute(paths.front(), error).lexically_normal();
    return PathText(IsDirectory(first) ? first : first.parent_path());
}

// The not-flushed warning is printed even without a run name. Prune notes come before the line
// naming the journal, and undoHint is appended to that line.
void TellJournal(const std::string& runName, bool flushed, const PruneResult& pruned,
                 const Settings& settings, const std::string& undoHint) {
    if (!flushed) Err(std::string(kProgram) + ": журнал не сброшен на диск\n");
    if (runName.empty()) return;
    for (const std::string& note : PruneNotes(pruned, settings))
        Out(note + "\n");
    Out("Журнал прогона " + runName + undoHint + "\n");
}

// Called once for each file as the run reports it. A failure goes both to the stdout line and to
// stderr through TellFailure.
void TellFile(const FileReport& report) {
    switch (report.outcome) {
        case FileOutcome::Transliterated:
            // A folder the run renamed arrives as a Transliterated report with the folder flag
            // set.
            Out(Line(report.item, report.folder ? "папка переименована" : "транслитирован"));
            TellFacts(report, true);
            break;
        case FileOutcome::NoTags:
            Out(Line(report.item, NoTagsLine(report, false)));
            TellFacts(report, true);
            break;
        case FileOutcome::Failed:
            Out(Line(report.item, "ошибка: " + report.reason));
            TellFailure(report);
            break;
    }
}

// One pair of tag objects is reused for every file. The journal is reported only after the whole
// run, and Finish then decides the exit status.
int RunAll(const Collected& collected, const Options& options, const Settings& settings) {
    TID3v1 id3v1;
    TID3v2 id3v2;
    const JournaledRun run =
        TransliterateJournaled(PathList(collected.files), id3v1, id3v2, settings,
                               FolderOfRun(options.paths), TellFile, {}, collected.folders);
    TellJournal(run.runName, run.journalFlushed, run.pruned, settings,
                ": отменить — kavrena-cli --undo");
    return Finish(run.result, collected);
}

// What a run would do to each file, read without opening anything for writing.
int Preview(const Collected& collected, const Settings& settings) {
    // Builds the run options from the settings by hand, with dryRun set. The callback prints a
    // line for failures, for files without tags and for files that have no facts. Any file with
    // facts then also gets its name as a heading followed by every fact.
    TID3v1 id3v1;
    TID3v2 id3v2;
    RunOptions run;
    run.dryRun = true;
    run.keepFrames = settings.keepFrames;
    run.translit = settings.Translit();
    run.rename = settings.rename;
    run.folders = collected.folders;
    BatchResult result = TransliterateSelected(
        PathList(collected.files), id3v1, id3v2, {},
        [](const FileReport& report) {
            if (report.outcome == FileOutcome::Failed) {
                TellFailure(report);
            } else if (report.outcome == FileOutcome::NoTags) {
                Out(Line(report.path, NoTagsLine(report, true)));
            } else if (report.facts.empty()) {
                Out(Line(report.path, "теги будут переписаны, текст не изменится"));
            }
            if (report.facts.empty()) return;
            Out(PrintableName(report.path) + ":\n");
            TellFacts(report, false);
        },
        run);
    // Printed even when everything failed, so the user always sees that nothing was written.
    Out("Пробный прогон: ни один файл не изменён.\n");
    // A clean preview prints only the loss summary, in its preview form, and skips ClosingMessage.
    // Any failure sends the result through Finish for the full summary and exit status 1.
    if (result.failures.empty() && collected.failures.empty()) {
        if (const std::string losses = LossSummary(result, true); !losses.empty())
            Out(losses + ".\n");
        return kSuccess;
    }
    return Finish(result, collected);
}

// One history line: the run name, its start time, then either the escaped folder or the run this
// undo undid, then the file count, size and flags. "Unreadable" is left out for a run in progress,
// because its locked journal cannot be read at all.
std::string RunLine(const RunSummary& run) {
    std::string line = run.name + "  " + LocalTimeText(run.header.started) + "  ";
    line += run.header.undoes.empty() ? PrintableName(PathFromArgument(run.header.folder))
                                      : "отмена прогона " + run.header.undoes;
    line += "  файлов: " + std::to_string(run.files) + "  " + SizeText(run.bytes);
    if (run.header.keepFrames) line += "  с кадрами";
    for (const std::string& undo : run.undoneBy)
        line += "  отменён (" + undo + ")";
    if (run.inProgress) line += "  идёт сейчас";
    if (!run.readable && !run.inProgress) line += "  не читается";
    return line + "\n";
}

// Adds up the journal sizes and shows them against journalCap, the limit that pruning keeps.
int History(const Settings& settings) {
    const std::vector<RunSummary> runs = ListRuns(JournalFolder());
    if (runs.empty()) {
        Out("Журнал пуст (" + PrintableName(JournalFolder()) + ").\n");
        return kSuccess;
    }
    std::int64_t total = 0;
    for (const RunSummary& run : runs) {
        Out(RunLine(run));
        total += run.bytes;
    }
    Out("Журнал: " + PrintableName(JournalFolder()) + ", " + SizeText(total) + " из " +
        SizeText(settings.journalCap) + ".\n");
    return kSuccess;
}

// An empty undoRun means the last run. A lookup error ends with status 1 before any file is told.
// Reports with an old name are renames: for those, AlreadyAsBefore stays silent and Refused says
// the name was not returned. The undo is itself journaled, so the hint names the command that
// undoes the undo.
int Undo(const Options& options, const Settings& settings) {
    const UndoResult undo = UndoNamedRun(options.undoRun, settings);
    if (!undo.error.empty()) {
        Err(std::string(kProgram) + ": " + undo.error + " (см. --history)\n");
        return kSomethingFailed;
    }
    if (undo.interrupted)
        Out("Прогон " + undo.run + " был прерван: возвращается всё, что он успел записать.\n");
    for (std::uint8_t kind : undo.unknownKinds)
        Out("Журнал: запись неизвестного вида " + std::to_string(kind) +
            " пропущена (её сделала более новая версия программы).\n");
    for (const RestoreReport& report : undo.files) {
        const bool rename = !report.oldName.empty();
        switch (report.outcome) {
            case RestoreOutcome::Restored:
                Out(Line(report.path,
                         rename ? "возвращено имя " + PrintableName(report.oldName.filename())
                                : std::string("восстановлен")));
                break;
            case RestoreOutcome::AlreadyAsBefore:
                if (!rename) Out(Line(report.path, "уже как до прогона"));
                break;
            case RestoreOutcome::Refused:
                Out(Line(report.path,
                         (rename ? "имя не возвращено: " : "не восстановлен: ") + report.reason));
                Err(std::string(kProgram) + ": " + PrintableName(report.path) + ": " +
                    report.reason + "\n");
                break;
        }
    }
    TellJournal(undo.undoRun, true, undo.pruned, settings,
                " (отмена): вернуть отменённое — kavrena-cli --undo " + undo.undoRun);
    // Only refused files make the undo partial; files already as before count as done.
    if (undo.Refused() == 0) {
        Out("Прогон " + undo.run + " отменён.\n");
        return kSuccess;
    }
    Out("Прогон " + undo.run + " отменён не полностью: не восстановлено файлов: " +
        std::to_string(undo.Refused()) + " из " + std::to_string(undo.files.size()) + ".\n");
    return kSomethingFailed;
}

// The version is printed as "2." plus tag.Version. Any reason UnreadableTagReason gives comes
// before the fields, which are always all listed, quoted, even when empty.
void ShowID3v2(const TID3v2& tag) {
    if (!tag.Exists) {
        Out("  ID3v2: нет\n");
        return;
    }
    Out("  ID3v2 версии 2." + std::to_string(tag.Version) + ", " + std::to_string(tag.TotalSize) +
        " байт\n");
    if (const std::string_view reason = UnreadableTagReason(tag); !reason.empty())
        Out("    " + std::string(reason) + "\n");
    const std::pair<const char*, const std::string*> fields[] = {
        {"Title", &tag.Title},       {"Artist", &tag.Artist},
        {"Album", &tag.Album},       {"Track", &tag.TrackText},
        {"Year", &tag.Year},         {"Genre", &tag.Genre},
        {"Comment", &tag.Comment},   {"Composer", &tag.Composer},
        {"Encoder", &tag.Encoder},   {"CopyrightText", &tag.CopyrightText},
        {"Language", &tag.Language}, {"Link", &tag.Link},
    };
    for (const auto& [name, text] : fields)
        Out("    " + std::string(name) + ": " + Quoted(*text) + "\n");
}

// The heading prints tag.Version minus one, so a Version of 2 shows as "ID3v1.1". The Lyrics3
// block is shown whether or not an ID3v1 tag exists.
void ShowID3v1(const TID3v1& tag) {
    if (tag.Exists) {
        Out("  ID3v1." + std::to_string(tag.Version - 1) + "\n");
        const std::pair<const char*, std::string> fields[] = {
            {"Title", tag.GetTitle()}, {"Artist", tag.GetArtist()},   {"Album", tag.GetAlbum()},
            {"Year", tag.Year},        {"Comment", tag.GetComment()},
        };
        for (const auto& [name, text] : fields)
            Out("    " + std::string(name) + ": " + Quoted(text) + "\n");
        Out("    Track: " + std::to_string(tag.Track) +
            "\n    Genre: " + std::to_string(tag.GenreID) + "\n");
    } else {
        Out("  ID3v1: нет\n");
    }
    if (tag.LyricsExists) {
        Out("  Lyrics3 v2, " + std::to_string(tag.LyricsSize) + " байт\n");
        Out("    Author: " + Quoted(tag.Author) + "\n    Lyrics: " + Quoted(tag.Lyrics) + "\n");
    }
}

// A missing file or a failed ID3v1 load is returned as a failure. The ID3v2 load result is not
// checked here, because ShowID3v2 reports the tag's Exists flag itself. Nothing is returned on
// success, which is the contract LookAtEach expects from look.
std::optional<FileReport> ShowFile(const fs::path& path, TID3v1& id3v1, TID3v2& id3v2) {
    if (!FileExists(path)) return Failure(path, kReasonNotFound);
    if (!id3v1.Load(path)) return Failure(path, kReasonCannotRead);
    id3v2.Load(path);
    Out(PrintableName(path) + ":\n");
    ShowID3v2(id3v2);
    ShowID3v1(id3v1);
    return std::nullopt;
}

// Goes through the files without writing any: each is looked at by `look`, which gives
// the reason it failed, if it did.
template <typename Look>
int LookAtEach(const Collected& collected, Look look, std::string_view closing) {
    TID3v1 id3v1;
    TID3v2 id3v2;
    BatchResult result;
    for (const fs::path& path : collected.files) {
        ++result.selected;
        if (auto failure = look(path, id3v1, id3v2)) {
            TellFailure(*failure);
            result.failures.push_back(*failure);
        }
    }
    Out(closing);
    if (result.failures.empty() && collected.failures.empty()) return kSuccess;
    return Finish(result, collected);
}

// Help, version and scheme listing return before the settings file is read. History and undo never
// collect files. Collection failures are told before any file is looked at.
int Main(const std::vector<std::string>& arguments) {
    const Parsed parsed = ParseArguments(arguments);
    if (!parsed.options) {
        Err(std::string(kProgram) + ": " + parsed.error + "\n" + std::string(kUsageLine) +
            std::string(kTryHelp));
        return kUsageError;
    }
    const Options& options = *parsed.options;
    switch (options.action) {
        case Action::Help:
            Out(HelpText());
            return kSuccess;
        case Action::Version:
            Out(VersionText());
            return kSuccess;
        case Action::ListSchemes:
            return ListSchemes();
        default:
            break;
    }
    const Settings settings = Resolve(options);
    if (options.action == Action::History) return History(settings);
    if (options.action == Action::Undo) return Undo(options, settings);
    const Collected collected = CollectFiles(options.paths, options.recursive);
    for (const FileReport& failure : collected.failures)
        TellFailure(failure);
    if (options.action == Action::DryRun) return Preview(collected, settings);
    if (options.action == Action::Show) return LookAtEach(collected, ShowFile, "");
    return RunAll(collected, options, settings);
}

// A report that did not reach its reader (a full disk, a closed pipe) is a failure too.
bool ReportWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    Err(std::string(kProgram) + ": не удалось вывести отчёт\n");
    return false;
}

}  // namespace
}  // namespace kavrena::cli

// Exit status 2 survives std::max over a lost report. Any exception escaping Main is printed with
// fprintf directly and gives status 1.
int kavrena::ProgramMain(const std::vector<std::string>& arguments) {
    IgnoreFileSizeLimitSignal();
    try {
        const int code = cli::Main(arguments);
        return cli::ReportWritten() ? code : std::max(code, 1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kavrena-cli: %s\n", error.what());
        return 1;
    }
}
