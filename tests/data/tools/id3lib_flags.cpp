// Sets what the id3v2 tool cannot on a file id3lib tagged, and has id3lib write the tag
// again: id3lib_flags unsync|compress|extended[,...] FILE
//
// "unsync" and "extended" are the tag's own switches; "compress" asks it of every frame,
// and id3lib keeps a frame compressed only when that makes it smaller. The ID3v1 record
// at the end is left as it is.

#include <id3/tag.h>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s unsync|compress|extended[,...] FILE\n", argv[0]);
        return 2;
    }
    const char* options = argv[1];
    ID3_Tag tag;
    if (tag.Link(argv[2], ID3TT_ID3V2) == 0 || !tag.HasTagType(ID3TT_ID3V2)) {
        std::fprintf(stderr, "%s: no ID3v2 tag\n", argv[2]);
        return 1;
    }
    if (std::strstr(options, "unsync") != nullptr) tag.SetUnsync(true);
    if (std::strstr(options, "extended") != nullptr) tag.SetExtendedHeader(true);
    if (std::strstr(options, "compress") != nullptr) {
        std::unique_ptr<ID3_Tag::Iterator> frames(tag.CreateIterator());
        while (ID3_Frame* frame = frames->GetNext())
            frame->SetCompression(true);
    }
    if ((tag.Update(ID3TT_ID3V2) & ID3TT_ID3V2) == 0) {
        std::fprintf(stderr, "%s: the tag was not written\n", argv[2]);
        return 1;
    }
    return 0;
}
