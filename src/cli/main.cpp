// kavrena-cli: transliterates the tags of MP3 files from a terminal.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Version.h"
#include "cli/CommandLine.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/ProgramEntry.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Transliteration.h"

namespace kavrena::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kSuccess = 0;
constexpr int kSomethingFailed = 1;
constexpr int kUsageError = 2;
constexpr std::string_view kProgram = "kavrena-cli";

constexpr std::string_view kUsageLine = "Использование: kavrena-cli [ПАРАМЕТР]... ПУТЬ...\n";
constexpr std::string_view kTryHelp = "Подробнее: kavrena-cli --help\n";

// The options and exit statuses here are the ones the man pages (data/man) describe.
constexpr std::string_view kHelpBody =
    "Переписывает русские буквы в тегах MP3-файлов (ID3v2, ID3v1, Lyrics3) латиницей.\n"
    "ПУТЬ: файл или папка; из папки берутся файлы *.mp3 (в любом регистре) по имени.\n"
    "\n"
    "  -n, --dry-run     ничего не записывать, показать, что изменится\n"
    "      --show        показать теги как они есть, ничего не записывать\n"
    "  -r, --recursive   брать файлы и из вложенных папок\n"
    "  -h, --help        показать эту справку и выйти\n"
    "  -V, --version     показать версию программы и выйти\n"
    "\n"
    "Короткие параметры можно объединять (-rn); всё после «--» считается путями.\n"
    "\n"
    "Код выхода:\n"
    "  0  все файлы обработаны\n"
    "  1  с некоторыми файлами не вышло: каждый назван в stderr с причиной\n"
    "  2  ошибка в командной строке, ни один файл не тронут\n"
    "\n"
    "Полное описание: man kavrena-cli\n";

std::string HelpText() {
    return std::string(kUsageLine) + std::string(kHelpBody) + "Об ошибках сообщайте по адресу <" +
           std::string(kBugReportAddress) + ">.\n";
}

std::string VersionText() {
    return std::string(kProgram) + " (Kavrena) " + std::string(kVersion) + "\nCopyright (C) " +
           std::string(kCopyrightHolder) +
           "\nПрограмма поставляется без каких-либо гарантий в той мере, в какой это "
           "допускает закон.\n";
}

void Out(std::string_view text) {
    WriteText(Stream::Output, text);
}
void Err(std::string_view text) {
    WriteText(Stream::Errors, text);
}

// Tag text for the terminal: code page 1251 to UTF-8, control bytes spelled out.
std::string Shown(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(c)));
            escaped += code;
        } else {
            escaped.push_back(c);
        }
    }
    std::string quoted(1, '"');
    return quoted.append(Cp1251ToUtf8(escaped)).append(1, '"');
}

std::string Line(const fs::path& path, std::string_view what) {
    return PrintableName(path) + ": " + std::string(what) + "\n";
}

FileReport Failure(const fs::path& path, std::string_view reason) {
    return {path, path, FileOutcome::Failed, std::string(reason)};
}

void TellFailure(const FileReport& failure) {
    Err(std::string(kProgram) + ": " + PrintableName(failure.item) + ": " + failure.reason + "\n");
}

int Finish(BatchResult result, const Collected& collected) {
    result.selected += static_cast<int>(collected.failures.size());
    result.failures.insert(result.failures.begin(), collected.failures.begin(),
                           collected.failures.end());
    for (FileReport& failure : result.failures)
        failure.item = PrintableName(failure.item);
    Out(ClosingMessage(result) + "\n");
    if (result.failures.empty()) return kSuccess;
    Err(std::string(kProgram) + ": не удалось обработать файлов: " +
        std::to_string(result.failures.size()) + " из " + std::to_string(result.selected) + "\n");
    return kSomethingFailed;
}

int RunAll(const Collected& collected) {
    TID3v1 id3v1;
    TID3v2 id3v2;
    const BatchResult result = TransliterateSelected(
        PathList(collected.files), id3v1, id3v2, {}, [](const FileReport& report) {
            switch (report.outcome) {
                case FileOutcome::Transliterated:
                    Out(Line(report.item, "транслитирован"));
                    break;
                case FileOutcome::NoTags:
                    Out(Line(report.item, "тегов нет, файл не изменён"));
                    break;
                case FileOutcome::Failed:
                    Out(Line(report.item, "ошибка: " + report.reason));
                    TellFailure(report);
                    break;
            }
        });
    return Finish(result, collected);
}

// What a run would do to one file, read without opening anything for writing.
std::optional<FileReport> Preview(const fs::path& path, TID3v1& id3v1, TID3v2& id3v2) {
    if (!FileExists(path)) return Failure(path, kReasonNotFound);
    std::string changes;
    bool written = false;
    std::optional<FileReport> failure;
    const bool loaded = id3v2.Load(path);
    if (const std::string_view reason = UnreadableTagReason(id3v2); loaded && !reason.empty())
        failure = Failure(path, reason);
    if (loaded && CanRewrite(id3v2)) {
        written = true;
        for (const ID3v2Field& field : kTransliteratedID3v2Fields) {
            const std::string before = id3v2.*field.text;
            (id3v2.*field.set)(Transliterate(before));
            if (id3v2.*field.text != before)
                changes += "  ID3v2 " + std::string(field.name) + ": " + Shown(before) + " -> " +
                           Shown(id3v2.*field.text) + "\n";
        }
    }
    if (!id3v1.Load(path)) return Failure(path, kReasonCannotRead);
    if (id3v1.Exists) {
        written = true;
        for (const ID3v1Field& field : kTransliteratedID3v1Fields) {
            const std::string before = (id3v1.*field.get)();
            (id3v1.*field.set)(Transliterate(before));
            if ((id3v1.*field.get)() != before)
                changes += "  ID3v1 " + std::string(field.name) + ": " + Shown(before) + " -> " +
                           Shown((id3v1.*field.get)()) + "\n";
        }
    }
    if (!written) {
        Out(Line(path, "тегов нет, файл не изменится"));
    } else if (changes.empty()) {
        Out(Line(path, "теги будут переписаны, текст не изменится"));
    } else {
        Out(PrintableName(path) + ":\n" + changes);
    }
    return failure;
}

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
        Out("    " + std::string(name) + ": " + Shown(*text) + "\n");
}

void ShowID3v1(const TID3v1& tag) {
    if (tag.Exists) {
        Out("  ID3v1." + std::to_string(tag.Version - 1) + "\n");
        const std::pair<const char*, std::string> fields[] = {
            {"Title", tag.GetTitle()}, {"Artist", tag.GetArtist()},   {"Album", tag.GetAlbum()},
            {"Year", tag.Year},        {"Comment", tag.GetComment()},
        };
        for (const auto& [name, text] : fields)
            Out("    " + std::string(name) + ": " + Shown(text) + "\n");
        Out("    Track: " + std::to_string(tag.Track) +
            "\n    Genre: " + std::to_string(tag.GenreID) + "\n");
    } else {
        Out("  ID3v1: нет\n");
    }
    if (tag.LyricsExists) {
        Out("  Lyrics3 v2, " + std::to_string(tag.LyricsSize) + " байт\n");
        Out("    Author: " + Shown(tag.Author) + "\n    Lyrics: " + Shown(tag.Lyrics) + "\n");
    }
}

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
        default:
            break;
    }
    const Collected collected = CollectFiles(options.paths, options.recursive);
    for (const FileReport& failure : collected.failures)
        TellFailure(failure);
    if (options.action == Action::DryRun)
        return LookAtEach(collected, Preview, "Пробный прогон: ни один файл не изменён.\n");
    if (options.action == Action::Show) return LookAtEach(collected, ShowFile, "");
    return RunAll(collected);
}

// A report that did not reach its reader (a full disk, a closed pipe) is a failure too.
bool ReportWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    Err(std::string(kProgram) + ": не удалось вывести отчёт\n");
    return false;
}

}  // namespace
}  // namespace kavrena::cli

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
