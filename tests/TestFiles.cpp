/*
 * File and folder helpers for tests. TempDir gives each test a folder of its own and deletes it
 * afterwards. WriteBytes and ReadBytes move whole files as raw bytes and throw when they fail.
 * LeftoverIn looks for hidden names a store left behind, and RunOn runs one whole transliteration
 * batch on a single file with fresh ID3v1 and ID3v2 objects.
 */
#include "TestFiles.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "platform/Console.h"

namespace kavrena::test {

std::filesystem::path TempDir::operator/(std::string_view name) const {
    return path_ / PathFromArgument(name);
}

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    // Up to 100 random names are tried before the constructor gives up with an exception.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate = base / ("kavrena-test-" + std::to_string(random()));
        // Made only when the name is new: no other test's folder is ever taken.
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may leave a read-only file or folder behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Owner read, write and execute are added so remove_all can enter and delete what a test
        // locked. nofollow changes a link itself, not its target. Every error is ignored, so the
        // destructor never throws.
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + PathText(path));
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at the end with ate, tellg gives the file's size; a stream that failed to open yields
    // -1 and the same error.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) throw std::runtime_error("cannot read " + PathText(path));
    // One read of the whole file: tests read files of many megabytes too.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Back to the start for the single read.
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("cannot read " + PathText(path));
    }
    return bytes;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    // Each int is cut to its low byte: {0xFF, 0, 'A'} gives three bytes.
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

bool LeftoverIn(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Only names beginning with ".kavrena-" count; directory_iterator throws if the folder
        // cannot be listed.
        if (entry.path().filename().native().starts_with(
                std::filesystem::path(".kavrena-").native()))
            return true;
    }
    return false;
}

BatchResult RunOn(const std::filesystem::path& path) {
    // The tag objects are made fresh on each call, so one test's run leaves nothing for the next.
    TID3v1 id3v1;
    TID3v2 id3v2;
    return TransliterateSelected(OneFile(path), id3v1, id3v2, {});
}

}  // namespace kavrena::test
