#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace kavrena {

// Where in a file a store replaces bytes: the tag at its start, or everything from a
// point to its end (the Lyrics3 block and the ID3v1 record).
enum class FileRegion : unsigned char { Start = 1, End = 2 };

// A change a store is about to make, told before the first byte is written.
struct PlannedWrite {
    std::filesystem::path path;
    FileIdentity before;  // the file as it was read
    FileRegion region = FileRegion::Start;
    std::string_view oldBytes;  // the bytes that are replaced
    std::string_view newBytes;  // what takes their place
    bool rebuild = false;       // a new file is renamed over the old one

    std::int64_t SizeAfter() const {
        return before.size - std::ssize(oldBytes) + std::ssize(newBytes);
    }
};

// A new name for a file or a folder, in the same folder.
struct PlannedRename {
    std::filesystem::path from;
    std::filesystem::path to;
    FileIdentity identity;  // of what is renamed, which keeps it under its new name
    bool folder = false;
};

// Told of every change before it is made, so that it can be taken back later.
class WriteObserver {
  public:
    virtual ~WriteObserver() = default;
    // False: the change could not be recorded, and the store must leave the file alone.
    virtual bool BeforeWrite(const PlannedWrite& write) = 0;
    // The store's outcome, once the file is written or the store gave up.
    virtual void AfterWrite(const PlannedWrite& write, bool written) = 0;
    // Likewise for a rename; one that cannot be recorded is not made.
    virtual bool BeforeRename(const PlannedRename&) { return false; }
    virtual void AfterRename(const PlannedRename&, bool /*renamed*/) {}
    // Why the last BeforeWrite said no; empty when it said yes.
    virtual std::string WhyRefused() const { return {}; }
};

}  // namespace kavrena
