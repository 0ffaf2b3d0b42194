/*
 * Writes and reads the undo journal of a run. A journal is a file that opens with a magic line,
 * followed by framed records: a length, a CRC-32, and a payload made of a kind byte and tagged
 * fields. JournalWriter creates the file on its first record and writes a Write or Rename record
 * before each change, syncing it as the policy asks. The outcome of each change is queued to go
 * out with the next record or with the End record that Finish writes. Reading stops at the first
 * broken frame and rebuilds the header, the writes, the renames and their outcomes. ListRuns
 * summarises each journal and links undo runs to their targets, and PruneRuns deletes the oldest
 * journals until the total fits the cap.
 */
#include "journal/Journal.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "platform/Console.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

// OpenJournal rejects any file that does not start with these exact bytes.
constexpr std::string_view kMagic = "KAVRENA-JOURNAL 1\n";
constexpr std::string_view kExtension = ".journal";
// The 8-byte frame header is a 4-byte little-endian payload length followed by a 4-byte CRC-32 of
// the payload.
constexpr std::size_t kFrameHeader = 8;  // length and checksum
// A record larger than this is damage, not data: a tag is at most 256 MiB.
constexpr std::uint32_t kLargestRecord = 300u << 20;

// These numbers are stored in journal files, so changing one makes existing journals read wrongly.
// A missing field reads as 0 or as an empty text.
enum Field : std::uint8_t {
    kStarted = 1,
    kVersion = 2,
    kFolder = 3,
    kUndoes = 4,
    kKeepFrames = 5,
    kSequence = 10,
    kPath = 11,
    kDevice = 12,
    kInode = 13,
    kSize = 14,
    kSizeAfter = 15,
    kRegion = 16,
    kOldBytes = 17,
    kNewLength = 18,
    kNewHash = 19,
    kRebuild = 20,
    kWritten = 21,
    kFiles = 22,
    kOldLength = 23,  // the old bytes' length: they are kept without their trailing zeros
    kFrom = 24,
    kTo = 25,
    kIsFolder = 26,
};

// Little-endian, keeping only the low `bytes` bytes. For example, 0x0102 with 4 bytes gives 02 01
// 00 00.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The inverse of PutNumber for any width: the last byte is the most significant.
std::uint64_t GetNumber(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Builds one record's payload.
class Payload {
  public:
    // The payload is the kind byte, then for each field its tag, a 4-byte length and the value.
    // Numbers are always 8 bytes. Done returns a reference into the builder, so each chain copies
    // the result out within the same expression.
    explicit Payload(RecordKind kind) { bytes_.push_back(static_cast<char>(kind)); }
    Payload& Bytes(Field tag, std::string_view value) {
        bytes_.push_back(static_cast<char>(tag));
        PutNumber(bytes_, value.size(), 4);
        bytes_.append(value);
        return *this;
    }
    Payload& Number(Field tag, std::uint64_t value) {
        bytes_.push_back(static_cast<char>(tag));
        PutNumber(bytes_, 8, 4);
        PutNumber(bytes_, value, 8);
        return *this;
    }
    const std::string& Done() const { return bytes_; }

  private:
    std::string bytes_;
};

// zlib's crc32 is seeded with 0 and covers the whole payload, kind byte included.
std::uint32_t Checksum(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void AppendFramed(std::string& out, const std::string& payload) {
    PutNumber(out, payload.size(), 4);
    PutNumber(out, Checksum(payload), 4);
    out += payload;
}

std::string Framed(const std::string& payload) {
    std::string record;
    AppendFramed(record, payload);
    return record;
}

// The run header carries the start time, the version text, the run's folder, the name of the run
// it undoes (empty for a normal run) and the keep-frames flag.
std::string HeaderPayload(const RunHeader& header) {
    return Payload(RecordKind::Run)
        .Number(kStarted, static_cast<std::uint64_t>(header.started))
        .Bytes(kVersion, header.version)
        .Bytes(kFolder, header.folder)
        .Bytes(kUndoes, header.undoes)
        .Number(kKeepFrames, header.keepFrames ? 1 : 0)
        .Done();
}

// An undo may run from anywhere: a path given relative to the run's folder would name
// another file there, or none.
fs::path AbsolutePath(const fs::path& path) {
    // If the path cannot be made absolute, it is recorded exactly as given.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

// A tag's padding is zeros: it is kept as a length, not as bytes.
std::string_view WithoutTrailingZeros(std::string_view bytes) {
    // For example, "ab\0\0" becomes "ab", and bytes that are all zeros become empty. kOldLength
    // keeps the full size so the reader can pad the zeros back.
    const std::size_t end = bytes.find_last_not_of('\0');
    return bytes.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// The old bytes are stored, but the new bytes are not: only their length and the digest
// DigestOfSized computes. The file's identity and size before the write, the size after it, the
// region and the rebuild flag go with them.
std::string WritePayload(std::uint64_t sequence, const PlannedWrite& write) {
    const Sha256Digest hash = DigestOfSized(write.newBytes);
    return Payload(RecordKind::Write)
        .Number(kSequence, sequence)
        .Bytes(kPath, PathText(AbsolutePath(write.path)))
        .Number(kDevice, write.before.device)
        .Number(kInode, write.before.inode)
        .Number(kSize, static_cast<std::uint64_t>(write.before.size))
        .Number(kSizeAfter, static_cast<std::uint64_t>(write.SizeAfter()))
        .Number(kRegion, static_cast<std::uint64_t>(write.region))
        .Number(kRebuild, write.rebuild ? 1 : 0)
        .Bytes(kOldBytes, WithoutTrailingZeros(write.oldBytes))
        .Number(kOldLength, write.oldBytes.size())
        .Number(kNewLength, write.newBytes.size())
        .Bytes(kNewHash, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()))
        .Done();
}

std::string RenamePayload(std::uint64_t sequence, const PlannedRename& rename) {
    return Payload(RecordKind::Rename)
        .Number(kSequence, sequence)
        .Bytes(kFrom, PathText(AbsolutePath(rename.from)))
        .Bytes(kTo, PathText(AbsolutePath(rename.to)))
        .Number(kDevice, rename.identity.device)
        .Number(kInode, rename.identity.inode)
        .Number(kSize, static_cast<std::uint64_t>(rename.identity.size))
        .Number(kIsFolder, rename.folder ? 1 : 0)
        .Done();
}

// Turns the local time text into a file name: spaces become '-', and '-' and ':' are dropped, so
// "A-B C:D" becomes "AB-CD". An empty time text gives "run".
std::string RunNameAt(std::int64_t seconds) {
    std::string name;
    for (char c : LocalTimeText(seconds)) {
        if (c == ' ') {
            name.push_back('-');
        } else if (c != '-' && c != ':') {
            name.push_back(c);
        }
    }
    return name.empty() ? "run" : name;
}

}  // namespace

// Nothing is touched on disk here; Record creates the file when the first record comes.
JournalWriter::JournalWriter(fs::path folder, RunHeader header, SyncPolicy policy)
    : folder_(std::move(folder)), header_(std::move(header)), policy_(policy) {}

// Creates the journal folder, then tries the base name, then base-02 and onward to base-999, using
// the first name that does not exist. symlink_status makes even a dangling link count as taken.
// The magic line and header are synced together with the folder. On any failure the half-made file
// is closed and removed, and name_ is cleared.
bool JournalWriter::Create() {
    if (!MakePrivateFolder(folder_)) {
        error_ = "не удалось создать папку журнала " + PathText(folder_);
        return false;
    }
    const std::string base = RunNameAt(header_.started);
    for (int attempt = 1; attempt < 1000 && !file_.IsOpen(); ++attempt) {
        // Two digits, so that names of one second still sort in the order they were made.
        name_ = attempt == 1 ? base : base + (attempt < 10 ? "-0" : "-") + std::to_string(attempt);
        path_ = JournalPath(folder_, name_);
        if (!fs::exists(fs::symlink_status(path_))) file_.Open(path_, OpenMode::CreateNew);
    }
    const std::string start = std::string(kMagic) + Framed(HeaderPayload(header_));
    if (!file_.IsOpen() || !file_.WriteAt(0, start) || !file_.Sync() || !SyncFolder(folder_)) {
        error_ = "не удалось создать журнал в папке " + PathText(folder_);
        if (file_.IsOpen()) {
            file_.Close();
            RemoveFile(path_);
        }
        name_.clear();
        return false;
    }
    end_ = std::ssize(start);
    return true;
}

// Records that may wait (what became of a write) go out with the next one that may not, in
// one write: a kill in between loses only the word that a file was written, which its bytes
// tell anyway.
bool JournalWriter::Append(const std::string& payload) {
    // Queued outcomes are sent ahead of the new record in the same write. After a failed write the
    // file is cut back to end_, and the queued outcome is dropped together with the record.
    AppendFramed(pending_, payload);
    if (!file_.WriteAt(end_, pending_)) {
        error_ = "не удалось записать журнал " + PathText(path_);
        // What was half written is cut off again, so that later records stay readable.
        file_.Truncate(end_);
        pending_.clear();
        return false;
    }
    end_ += std::ssize(pending_);
    pending_.clear();
    return true;
}

// refused_ is set first and cleared only at the end, so every early return leaves it set.
// sequence_ grows only on success. Because the payload was built with sequence_ + 1, sequence_
// afterwards equals that record's number, which RecordOutcome then uses.
bool JournalWriter::Record(const std::string& payload, bool sync) {
    refused_ = true;
    if (!file_.IsOpen() && !Create()) return false;
    if (!Append(payload)) return false;
    if (sync && !file_.Sync()) {
        error_ = "журнал не сбрасывается на диск: " + PathText(path_);
        return false;
    }
    ++sequence_;
    refused_ = false;
    return true;
}

// This only queues the outcome; it reaches the file with the next Append. It must therefore come
// before the next Before call, which would change sequence_. Writes and renames share the Written
// kind, and its flag tells whether the change happened.
void JournalWriter::RecordOutcome(bool done, const FileIdentity& after) {
    if (!file_.IsOpen()) return;
    AppendFramed(pending_, Payload(RecordKind::Written)
                               .Number(kSequence, sequence_)
                               .Number(kWritten, done ? 1 : 0)
                               .Number(kDevice, after.device)
                               .Number(kInode, after.inode)
                               .Number(kSize, static_cast<std::uint64_t>(after.size))
                               .Done());
}

// Under EveryFile every write is synced before it happens, and under BeforeRebuild only rebuilds
// are. Any other policy leaves the record to the next sync.
bool JournalWriter::BeforeWrite(const PlannedWrite& write) {
    if (write.path.empty()) {
        refused_ = true;
        error_ = "файл не назван";
        return false;
    }
    const bool sync =
        policy_ == SyncPolicy::EveryFile || (policy_ == SyncPolicy::BeforeRebuild && write.rebuild);
    return Record(WritePayload(sequence_ + 1, write), sync);
}

// For a rebuild, or a write that did not happen, the identity is read again from disk instead of
// being assumed.
void JournalWriter::AfterWrite(const PlannedWrite& write, bool written) {
    if (!file_.IsOpen()) return;
    // Written in place, the file is the one it was; only a rebuild puts another there.
    FileIdentity after = write.before;
    after.size = write.SizeAfter();
    if (write.rebuild || !written) after = IdentityOf(write.path);
    RecordOutcome(written, after);
}

// A rename record is synced only under the EveryFile policy.
bool JournalWriter::BeforeRename(const PlannedRename& rename) {
    return Record(RenamePayload(sequence_ + 1, rename), policy_ == SyncPolicy::EveryFile);
}

// The identity taken before the rename is recorded as it stands.
void JournalWriter::AfterRename(const PlannedRename& rename, bool renamed) {
    RecordOutcome(renamed, rename.identity);
}

// With nothing recorded there is no file, and the run counts as finished well. kFiles holds
// sequence_, the number of Write and Rename records. The file is closed even if the End record or
// the sync failed.
bool JournalWriter::Finish() {
    if (!file_.IsOpen()) return true;
    const bool done =
        Append(Payload(RecordKind::End).Number(kFiles, sequence_).Done()) && file_.Sync();
    file_.Close();
    return done;
}

fs::path JournalFolder() {
    return StateFolder() / "kavrena" / "journal";
}

fs::path JournalPath(const fs::path& folder, const std::string& run) {
    return folder / (run + std::string(kExtension));
}

namespace {

using Fields = std::map<std::uint8_t, std::string_view>;

// Each field is a 1-byte tag and a 4-byte length; a truncated field rejects the whole payload. A
// repeated tag keeps its last value. The views point into the caller's buffer.
std::optional<Fields> ParseFields(std::string_view bytes) {
    Fields fields;
    while (!bytes.empty()) {
        if (bytes.size() < 5) return std::nullopt;
        const auto tag = static_cast<std::uint8_t>(bytes[0]);
        const std::uint64_t length = GetNumber(bytes.substr(1, 4));
        // bytes.size() is at least 5 here, so the subtraction cannot wrap.
        if (length > bytes.size() - 5) return std::nullopt;
        fields[tag] = bytes.substr(5, length);
        bytes.remove_prefix(5 + length);
    }
    return fields;
}

// A missing field gives an empty text, and a missing number reads as 0; Number decodes whatever
// width the field has.
std::string Text(const Fields& fields, Field tag) {
    const auto found = fields.find(tag);
    return found == fields.end() ? std::string() : std::string(found->second);
}

std::uint64_t Number(const Fields& fields, Field tag) {
    const auto found = fields.find(tag);
    return found == fields.end() ? 0 : GetNumber(found->second);
}

FileIdentity IdentityIn(const Fields& fields) {
    return {Number(fields, kDevice), Number(fields, kInode),
            static_cast<std::int64_t>(Number(fields, kSize))};
}

// False for a record that holds together but cannot be right.
bool ApplyRecord(RecordKind kind, const Fields& fields, JournalContents& contents) {
    switch (kind) {
        case RecordKind::Run:
            contents.header = {static_cast<std::int64_t>(Number(fields, kStarted)),
                               Text(fields, kVersion), Text(fields, kFolder), Text(fields, kUndoes),
                               Number(fields, kKeepFrames) != 0};
            break;
        case RecordKind::Write: {
            WriteRecord write;
            write.sequence = Number(fields, kSequence);
            write.path = PathFromArgument(Text(fields, kPath));
            write.before = IdentityIn(fields);
            write.sizeAfter = static_cast<std::int64_t>(Number(fields, kSizeAfter));
            write.region = static_cast<FileRegion>(Number(fields, kRegion));
            write.rebuild = Number(fields, kRebuild) != 0;
            write.oldBytes = Text(fields, kOldBytes);
            if (fields.contains(kOldLength)) {
                const std::uint64_t length = Number(fields, kOldLength);
                if (length > kLargestRecord || length < write.oldBytes.size()) return false;
                write.oldBytes.resize(static_cast<std::size_t>(length), '\0');
            }
            write.newLength = static_cast<std::int64_t>(Number(fields, kNewLength));
            // A digest shorter than newHash fills only its own length; a longer one is cut to fit.
            const std::string hash = Text(fields, kNewHash);
            std::copy_n(hash.begin(), std::min(hash.size(), write.newHash.size()),
                        write.newHash.begin());
            contents.writes.push_back(std::move(write));
            break;
        }
        case RecordKind::Rename:
            contents.renames.push_back({Number(fields, kSequence),
                                        PathFromArgument(Text(fields, kFrom)),
                                        PathFromArgument(Text(fields, kTo)), IdentityIn(fields),
                                        Number(fields, kIsFolder) != 0, std::nullopt});
            break;
        case RecordKind::Written:
            for (WriteRecord& write : contents.writes) {
                if (write.sequence != Number(fields, kSequence)) continue;
                write.written = Number(fields, kWritten) != 0;
                write.after = IdentityIn(fields);
            }
            for (RenameRecord& rename : contents.renames) {
                if (rename.sequence == Number(fields, kSequence))
                    rename.renamed = Number(fields, kWritten) != 0;
            }
            break;
        case RecordKind::End:
            contents.finished = true;
            break;
        default:
            contents.unknownKinds.push_back(static_cast<std::uint8_t>(kind));
            break;
    }
    return true;
}

// Reads records until the bytes end or one is cut short or broken.
void ReadRecords(std::string_view bytes, JournalContents& contents) {
    while (!bytes.empty()) {
        if (bytes.size() < kFrameHeader) {
            contents.damagedTail = true;
            return;
        }
        const std::uint64_t length = GetNumber(bytes.substr(0, 4));
        const auto checksum = static_cast<std::uint32_t>(GetNumber(bytes.substr(4, 4)));
        if (length == 0 || length > kLargestRecord || length > bytes.size() - kFrameHeader) {
            contents.damagedTail = true;
            return;
        }
        const std::string_view payload = bytes.substr(kFrameHeader, length);
        const std::optional<Fields> fields = ParseFields(payload.substr(1));
        if (Checksum(payload) != checksum || !fields) {
            contents.damagedTail = true;
            return;
        }
        if (!ApplyRecord(static_cast<RecordKind>(payload[0]), *fields, contents)) {
            contents.damagedTail = true;
            return;
        }
        bytes.remove_prefix(kFrameHeader + length);
    }
}

// locked means the file exists but could not be opened, which ListRuns takes as a run in progress.
struct Opened {
    std::optional<JournalContents> contents;
    bool locked = false;
};

// A short read or a wrong magic line gives no contents with locked false, so the journal shows as
// unreadable rather than busy.
Opened OpenJournal(const fs::path& path) {
    File file;
    if (!file.Open(path, OpenMode::ReadDenyWrite)) return {std::nullopt, FileExists(path)};
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(file.Size(), 0)), '\0');
    if (!file.ReadExactAt(0, bytes) || !std::string_view(bytes).starts_with(kMagic)) return {};
    JournalContents contents;
    ReadRecords(std::string_view(bytes).substr(kMagic.size()), contents);
    return {std::move(contents), false};
}

// Only regular files with the extension are listed, and a read error silently ends the listing.
// Full names would sort wrongly, because '.' sorts after '-'.
std::vector<fs::path> JournalFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == kExtension && it->is_regular_file(error))
            files.push_back(it->path());
    }
    // By name alone: "RUN.journal" must come before "RUN-02.journal".
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.stem() < b.stem(); });
    return files;
}

}  // namespace

std::optional<JournalContents> ReadJournal(const fs::path& path) {
    return OpenJournal(path).contents;
}

// The file count holds distinct paths. A renamed file counts only when neither its old nor its new
// name appears among the writes, and folder renames are not counted.
std::vector<RunSummary> ListRuns(const fs::path& folder) {
    std::vector<RunSummary> runs;
    for (const fs::path& path : JournalFiles(folder)) {
        RunSummary run;
        run.name = PathText(path.stem());
        run.path = path;
        std::error_code error;
        run.bytes = static_cast<std::int64_t>(fs::file_size(path, error));
        Opened opened = OpenJournal(path);
        run.inProgress = opened.locked;
        run.readable = opened.contents.has_value();
        if (opened.contents) {
            run.header = opened.contents->header;
            run.finished = opened.contents->finished;
            std::set<fs::path> files;
            for (const WriteRecord& write : opened.contents->writes)
                files.insert(write.path);
            // A file written and renamed counts once, whichever name its writes give it.
            for (const RenameRecord& rename : opened.contents->renames) {
                if (!rename.folder && !files.contains(rename.from) && !files.contains(rename.to))
                    files.insert(rename.from);
            }
            run.files = files.size();
        }
        runs.push_back(std::move(run));
    }
    // The sort is stable, so runs that started in the same second keep their name order from
    // JournalFiles.
    std::stable_sort(runs.begin(), runs.end(), [](const RunSummary& a, const RunSummary& b) {
        return a.header.started < b.header.started;
    });
    // An undo killed halfway left its run only partly undone: that run is still to undo.
    for (const RunSummary& run : runs) {
        for (RunSummary& target : runs) {
            if (!run.header.undoes.empty() && (run.finished || run.inProgress) &&
                target.name == run.header.undoes)
                target.undoneBy.push_back(run.name);
        }
    }
    return runs;
}

// Takes the newest run that is readable, not in progress, not an undo itself and not yet undone.
std::optional<RunSummary> LastUndoableRun(const std::vector<RunSummary>& runs) {
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->readable && !run->inProgress && run->header.undoes.empty() &&
            run->undoneBy.empty())
            return *run;
    }
    return std::nullopt;
}

// Sizes are totalled first, and files whose size cannot be read are neither counted nor removed.
// Removal goes oldest first and stops as soon as the total fits. For example, with a cap of 100
// and files of 60, 50 and 30, the total is 140; removing the 60 leaves 80 and removal stops. The
// run named by keep, files held open elsewhere and failed removals are skipped.
PruneResult PruneRuns(const fs::path& folder, std::int64_t cap, const std::string& keep) {
    PruneResult result;
    std::vector<std::pair<fs::path, std::int64_t>> files;
    for (const fs::path& path : JournalFiles(folder)) {
        std::error_code error;
        const auto size = static_cast<std::int64_t>(fs::file_size(path, error));
        if (error) continue;
        files.emplace_back(path, size);
        result.left += size;
    }
    // Names are the runs' start times, so the oldest come first.
    for (const auto& [path, size] : files) {
        if (result.left <= cap) break;
        if (path.stem() == keep) continue;
        File busy;
        if (!busy.Open(path, OpenMode::ReadDenyAll)) continue;  // a run in progress holds it
        busy.Close();
        if (!RemoveFile(path)) continue;
        ++result.removed;
        result.freed += size;
        result.left -= size;
    }
    return result;
}

}  // namespace kavrena
