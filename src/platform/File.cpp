// The members of File that are the same on every system.
#include "platform/File.h"

#include <utility>

namespace kavrena {

File::~File() {
    Close();
}

// The members start at their defaults, with descriptor_ at -1, so the Close inside the assignment
// has nothing to close.
File::File(File&& other) noexcept {
    *this = std::move(other);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        // Setting the source's descriptor to -1 stops its destructor from closing the descriptor
        // that moved here. keptAt_ is reset for the same kind of reason: so the source never
        // reuses a kept block.
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::exchange(other.path_, {});
        folder_ = std::exchange(other.folder_, {});
        size_ = other.size_;
        mode_ = other.mode_;
        writable_ = other.writable_;
        wrote_ = other.wrote_;
        id_ = other.id_;
        changed_ = other.changed_;
        error_ = other.error_;
        keptAt_ = std::exchange(other.keptAt_, -1);
        keptSize_ = other.keptSize_;
        kept_ = other.kept_;
    }
    return *this;
}

void File::Wrote() {
    wrote_ = true;
    // A write can change the bytes the kept block holds, so the next read must go to the file.
    keptAt_ = -1;
}

bool File::Fail(FileError error) const {
    // Only the first reason is stored. The method always returns false, so a caller can write
    // `return Fail(...)`.
    if (error_ == FileError::None) error_ = error;
    return false;
}

std::int64_t File::Size() const {
    return descriptor_ >= 0 ? size_ : -1;
}

FileIdentity File::Identity() const {
    if (descriptor_ < 0) return {};
    return {id_.volume, id_.index, size_};
}

bool File::ReadExactAt(std::int64_t offset, std::span<char> buffer) const {
    return ReadAt(offset, buffer) == static_cast<std::int64_t>(buffer.size());
}

}  // namespace kavrena
