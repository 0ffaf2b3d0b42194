#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/Sha256.h"
#include "platform/File.h"
#include "platform/WriteObserver.h"

namespace kavrena {

// One journal per run, one record per change, each record written to the system before
// the file it names is touched. A record is framed by its length and a checksum, so a
// record cut short by a kill is seen for what it is and left out.
//
// File:    the line "KAVRENA-JOURNAL 1\n", then records.
// Record:  payload length (4 bytes), CRC-32 of the payload (4 bytes), payload.
// Payload: the record's kind (1 byte), then fields: tag (1 byte), length (4 bytes), bytes.
// Numbers are little-endian. A reader skips fields it does not know, so a record can gain
// fields; a kind it does not know is reported, never guessed at.

enum class RecordKind : std::uint8_t {
    Run = 1,      // first: what the run was
    Write = 2,    // before a file is changed: what is replaced, and by what
    Written = 3,  // after: whether it was, and the file now under the path
    End = 4,      // the run finished
    Rename = 5,   // before a file or folder gets a new name; Written follows as for a write
};

// What a run was, written once at its start.
struct RunHeader {
    std::int64_t started = 0;  // seconds since 1970
    std::string version;
    std::string folder;  // where the run worked, as the user named it
    std::string undoes;  // the run this one undoes, when it is an undo
    bool keepFrames = false;
};

// A change to one file, with what the journal learnt afterwards.
struct WriteRecord {
    std::uint64_t sequence = 0;
    std::filesystem::path path;
    FileIdentity before;
    std::int64_t sizeAfter = 0;
    FileRegion region = FileRegion::Start;
    bool rebuild = false;
    std::string oldBytes;
    std::int64_t newLength = 0;
    Sha256Digest newHash{};             // DigestOfSized of the new bytes
    std::optional<bool> written;        // from the Written record; none after a kill
    std::optional<FileIdentity> after;  // the file under the path once written
};

// A new name given to a file or a folder. Writes and renames count in one sequence, the
// order in which they were made.
struct RenameRecord {
    std::uint64_t sequence = 0;
    std::filesystem::path from;
    std::filesystem::path to;
    FileIdentity identity;  // what was renamed: the same under either name
    bool folder = false;
    std::optional<bool> renamed;  // from the Written record; none after a kill
};

struct JournalContents {
    RunHeader header;
    std::vector<WriteRecord> writes;
    std::vector<RenameRecord> renames;
    bool finished = false;     // the End record is there
    bool damagedTail = false;  // a record cut short or broken was left out
    std::vector<std::uint8_t> unknownKinds;
};

enum class SyncPolicy {
    EndOfRun,       // to the system before each file; to the disk once, when the run ends
    BeforeRebuild,  // and to the disk before every file that is rebuilt
    EveryFile,      // to the disk before every file
};

// Writes one run's journal. The file is made when the first change is recorded, so a run
// that changes nothing leaves no journal.
class JournalWriter : public WriteObserver {
  public:
    JournalWriter(std::filesystem::path folder, RunHeader header,
                  SyncPolicy policy = SyncPolicy::BeforeRebuild);

    // Makes the journal now, with no change in it yet: an undo leaves a journal even when
    // every file was already as before, so that its run counts as undone.
    bool Start() { return file_.IsOpen() || Create(); }

    bool BeforeWrite(const PlannedWrite& write) override;
    void AfterWrite(const PlannedWrite& write, bool written) override;
    bool BeforeRename(const PlannedRename& rename) override;
    void AfterRename(const PlannedRename& rename, bool renamed) override;
    std::string WhyRefused() const override { return refused_ ? error_ : std::string(); }

    // Writes the End record and flushes the journal to the disk; true also when nothing
    // was recorded.
    bool Finish();

    const std::string& RunName() const { return name_; }  // empty until the first change
    const std::filesystem::path& Path() const { return path_; }
    std::uint64_t FilesRecorded() const { return sequence_; }
    const std::string& Error() const { return error_; }  // why the last record failed

  private:
    bool Create();
    bool Append(const std::string& payload);
    // Records a change, numbered next; `sync`: flushed to the disk as well.
    bool Record(const std::string& payload, bool sync);
    void RecordOutcome(bool done, const FileIdentity& after);

    std::filesystem::path folder_;
    RunHeader header_;
    SyncPolicy policy_;
    File file_;
    std::filesystem::path path_;
    std::string name_;
    std::string error_;
    std::string pending_;  // records written with the next one
    std::uint64_t sequence_ = 0;
    std::int64_t end_ = 0;
    bool refused_ = false;
};

// The journal folder under the user's state folder.
std::filesystem::path JournalFolder();
// A run's journal file from its name.
std::filesystem::path JournalPath(const std::filesystem::path& folder, const std::string& run);

// Everything a journal holds that can be read; nothing when it is not a journal.
std::optional<JournalContents> ReadJournal(const std::filesystem::path& path);

struct RunSummary {
    std::string name;
    std::filesystem::path path;
    RunHeader header;
    std::size_t files = 0;  // files changed or renamed (folders not counted)
    std::int64_t bytes = 0;
    bool inProgress = false;  // another run holds it
    bool readable = true;
    bool finished = false;              // not killed halfway
    std::vector<std::string> undoneBy;  // runs that undid this one
};

// The runs in the folder, oldest first.
std::vector<RunSummary> ListRuns(const std::filesystem::path& folder);
// The newest run that is no undo and has not been undone.
std::optional<RunSummary> LastUndoableRun(const std::vector<RunSummary>& runs);

struct PruneResult {
    int removed = 0;
    std::int64_t freed = 0;
    std::int64_t left = 0;  // bytes the journal folder holds afterwards
};

// Removes the oldest runs until the folder holds at most `cap` bytes; `keep` (the run just
// made) is never removed, nor a run in progress.
PruneResult PruneRuns(const std::filesystem::path& folder, std::int64_t cap,
                      const std::string& keep);

inline constexpr std::int64_t kDefaultJournalCap = std::int64_t{1} << 30;

}  // namespace kavrena
