// Arguments become paths and paths become terminal text without any code page between:
// names in scripts no single code page holds survive both ways.

#include "platform/Console.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/FileSystem.h"

namespace kavrena {
namespace {

namespace fs = std::filesystem;

struct NameCase {
    const char* utf8;
    std::u16string_view utf16;
};

constexpr NameCase kNames[] = {
    {"Ёлка — песня.mp3", u"Ёлка — песня.mp3"},
    {"Καλημέρα.mp3", u"Καλημέρα.mp3"},
    {"夜曲.mp3", u"夜曲.mp3"},
    {"emoji 🎵.mp3", u"emoji 🎵.mp3"},
};

TEST(Console, ArgumentsArePathsOfTheSameCharacters) {
    for (const NameCase& name : kNames) {
        const fs::path path = PathFromArgument(name.utf8);
        EXPECT_EQ(path, fs::path(name.utf16)) << name.utf8;
        EXPECT_EQ(PathText(path), name.utf8);
    }
}

TEST(Console, AFileNamedInAnyScriptIsFoundThroughItsArgument) {
    const test::TempDir dir;
    for (const NameCase& name : kNames) {
        test::WriteBytes(dir.Path() / fs::path(name.utf16), "ID3");
        EXPECT_TRUE(FileExists(dir.Path() / PathFromArgument(name.utf8))) << name.utf8;
    }
}

}  // namespace
}  // namespace kavrena
