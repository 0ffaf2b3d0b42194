// The job done with TagLib: every .mp3 of FOLDER, sorted by name, gets its nine text
// fields transliterated and is saved as ID3v2.3 plus ID3v1.
//
//     taglib_job FOLDER

#include <commentsframe.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <tstring.h>
#include <tstringlist.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "FolderFiles.h"

namespace {

// The fields kavrena transliterates, the genre among them; the comment is not a text frame.
constexpr std::array<const char*, 8> TextFields = {"TIT2", "TPE1", "TALB", "TCOM",
                                                   "TENC", "TCOP", "TLAN", "TCON"};

// а to я in order; never an empty replacement, as verify.py relies on.
constexpr std::array<std::string_view, 32> Small = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya"};

// TagLib hands encoding 0 and ID3v1 text over as Latin-1; Russian taggers wrote Windows-1251.
wchar_t From1251(wchar_t c) {
    if (c >= 0xC0 && c <= 0xFF) return static_cast<wchar_t>(0x410 + (c - 0xC0));
    if (c == 0xA8) return 0x401;
    if (c == 0xB8) return 0x451;
    return c;
}

TagLib::String Transliterate(const TagLib::String& text, bool bytesAre1251) {
    std::wstring out;
    for (wchar_t c : text.toWString()) {
        if (bytesAre1251) c = From1251(c);
        std::string_view latin;
        bool capital = false;
        if (c >= 0x410 && c <= 0x42F) {
            latin = Small[c - 0x410];
            capital = true;
        } else if (c >= 0x430 && c <= 0x44F) {
            latin = Small[c - 0x430];
        } else if (c == 0x401 || c == 0x451) {
            latin = "yo";
            capital = c == 0x401;
        } else {
            out.push_back(c);
            continue;
        }
        for (std::size_t i = 0; i < latin.size(); ++i) {
            char letter = latin[i];
            if (capital && i == 0 && letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
            out.push_back(static_cast<wchar_t>(letter));
        }
    }
    return TagLib::String(out);
}

bool Process(const std::filesystem::path& path) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(true);
    TagLib::ID3v1::Tag* id3v1 = file.ID3v1Tag(true);

    for (TagLib::ID3v2::Frame* frame : id3v2->frameList("COMM")) {
        auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        if (comment == nullptr) continue;
        const bool bytesAre1251 = comment->textEncoding() == TagLib::String::Latin1;
        comment->setTextEncoding(TagLib::String::Latin1);
        comment->setText(Transliterate(comment->text(), bytesAre1251));
    }
    for (const char* field : TextFields) {
        for (TagLib::ID3v2::Frame* frame : id3v2->frameList(field)) {
            auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
            if (text == nullptr) continue;
            const bool bytesAre1251 = text->textEncoding() == TagLib::String::Latin1;
            TagLib::StringList values;
            for (const TagLib::String& value : text->fieldList())
                values.append(Transliterate(value, bytesAre1251));
            text->setTextEncoding(TagLib::String::Latin1);
            text->setText(values);
        }
    }
    // A file without ID3v2 gets its title, artist and album from the ID3v1 record.
    if (id3v2->title().isEmpty()) id3v2->setTitle(Transliterate(id3v1->title(), true));
    if (id3v2->artist().isEmpty()) id3v2->setArtist(Transliterate(id3v1->artist(), true));
    if (id3v2->album().isEmpty()) id3v2->setAlbum(Transliterate(id3v1->album(), true));

    id3v1->setTitle(Transliterate(id3v1->title(), true));
    id3v1->setArtist(Transliterate(id3v1->artist(), true));
    id3v1->setAlbum(Transliterate(id3v1->album(), true));

    return file.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2,
                     TagLib::File::StripOthers, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: taglib_job FOLDER\n");
        return 2;
    }
    int failed = 0;
    const auto files = Mp3FilesOf(argv[1]);
    for (const auto& path : files) {
        if (!Process(path)) {
            std::fprintf(stderr, "taglib_job: could not rewrite %s\n", path.c_str());
            ++failed;
        }
    }
    std::fprintf(stderr, "taglib_job: %zu files, %d failed\n", files.size(), failed);
    return failed == 0 ? 0 : 1;
}
