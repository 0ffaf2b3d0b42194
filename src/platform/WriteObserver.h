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

// Told of every change before it is made, so that it can be taken back later.
class WriteObserver {
  public:
    virtual ~WriteObserver() = default;
    // False: the change could not be recorded, and the store must leave the file alone.
    virtual bool BeforeWrite(const PlannedWrite& write) = 0;
    // The store's outcome, once the file is written or the store gave up.
    virtual void AfterWrite(const PlannedWrite& write, bool written) = 0;
    // Why the last BeforeWrite said no; empty when it said yes.
    virtual std::string WhyRefused() const { return {}; }
};

}  // namespace kavrena
