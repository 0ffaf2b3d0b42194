/* Tags a copy of an MP3 clip with libid3tag, which writes ID3v2.4 only:
 *   libid3tag_write OPTIONS CLIP OUT FRAME...
 * OPTIONS is "-" or a comma list of libid3tag's tag options: unsync, compress, crc,
 * appended (the option that makes libid3tag write a footer). The tag is padded to
 * 1024 bytes; libid3tag leaves the padding out itself when it writes a footer.
 * Each FRAME is ID ENCODING VALUE, or COMM ENCODING LANGUAGE DESCRIPTION TEXT, or
 * WXXX ENCODING DESCRIPTION URL. ENCODING is utf16 or utf8 (the arguments are UTF-8),
 * or latin1: each byte of the argument is one character, which is how a Windows-1251
 * text lands in a frame marked Latin-1. The output is the tag followed by the clip. */

#include <id3tag.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct option_name {
    const char* name;
    int option;
};

static const struct option_name option_names[] = {
    {"unsync", ID3_TAG_OPTION_UNSYNCHRONISATION},
    {"compress", ID3_TAG_OPTION_COMPRESSION},
    {"crc", ID3_TAG_OPTION_CRC},
    {"appended", ID3_TAG_OPTION_APPENDEDTAG},
};

static int options_of(const char* list) {
    int options = 0;
    for (size_t i = 0; i < sizeof option_names / sizeof option_names[0]; ++i) {
        if (strstr(list, option_names[i].name) != NULL) options |= option_names[i].option;
    }
    return options;
}

static void fail(const char* what) {
    fprintf(stderr, "libid3tag_write: %s\n", what);
    exit(1);
}

static enum id3_field_textencoding encoding_of(const char* name) {
    if (strcmp(name, "utf16") == 0) return ID3_FIELD_TEXTENCODING_UTF_16;
    if (strcmp(name, "utf8") == 0) return ID3_FIELD_TEXTENCODING_UTF_8;
    if (strcmp(name, "latin1") == 0) return ID3_FIELD_TEXTENCODING_ISO_8859_1;
    fail("encoding must be latin1, utf16 or utf8");
    return ID3_FIELD_TEXTENCODING_ISO_8859_1;
}

static id3_ucs4_t* text_of(const char* argument, enum id3_field_textencoding encoding) {
    id3_ucs4_t* text = encoding == ID3_FIELD_TEXTENCODING_ISO_8859_1
                           ? id3_latin1_ucs4duplicate((const id3_latin1_t*)argument)
                           : id3_utf8_ucs4duplicate((const id3_utf8_t*)argument);
    if (text == NULL) fail("out of memory");
    return text;
}

/* The field keeps a copy of the text. */
static int set_text(union id3_field* field, const char* argument,
                    enum id3_field_textencoding encoding,
                    int (*set)(union id3_field*, id3_ucs4_t const*)) {
    id3_ucs4_t* text = text_of(argument, encoding);
    const int failed = set(field, text);
    free(text);
    return failed;
}

/* Reads one frame from argv[*next] on and attaches it to the tag. */
static void add_frame(struct id3_tag* tag, int argc, char** argv, int* next) {
    const char* id = argv[(*next)++];
    const int wanted = strcmp(id, "COMM") == 0 ? 4 : strcmp(id, "WXXX") == 0 ? 3 : 2;
    if (*next + wanted > argc) fail("a frame lacks its values");
    char** value = argv + *next;
    *next += wanted;
    struct id3_frame* frame = id3_frame_new(id);
    if (frame == NULL) fail("unknown frame");
    const enum id3_field_textencoding encoding = encoding_of(value[0]);
    int failed = id3_field_settextencoding(id3_frame_field(frame, 0), encoding);
    if (strcmp(id, "COMM") == 0) {
        failed |= id3_field_setlanguage(id3_frame_field(frame, 1), value[1]);
        failed |= set_text(id3_frame_field(frame, 2), value[2], encoding, id3_field_setstring);
        failed |= set_text(id3_frame_field(frame, 3), value[3], encoding, id3_field_setfullstring);
    } else if (strcmp(id, "WXXX") == 0) {
        failed |= set_text(id3_frame_field(frame, 1), value[1], encoding, id3_field_setstring);
        failed |= id3_field_setlatin1(id3_frame_field(frame, 2), (const id3_latin1_t*)value[2]);
    } else {
        id3_ucs4_t* text = text_of(value[1], encoding);
        failed |= id3_field_setstrings(id3_frame_field(frame, 1), 1, &text);
        free(text);
    }
    if (failed || id3_tag_attachframe(tag, frame) != 0) fail("a frame was not taken");
}

static void write_tag_and_clip(const id3_byte_t* tag, id3_length_t size, const char* clip,
                               const char* out) {
    FILE* in = fopen(clip, "rb");
    FILE* file = fopen(out, "wb");
    if (in == NULL || file == NULL) fail("cannot open the clip or the output");
    int failed = fwrite(tag, 1, size, file) != size;
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, in)) > 0) {
        failed |= fwrite(block, 1, count, file) != count;
    }
    failed |= ferror(in) | fclose(in) | fclose(file);
    if (failed) fail("writing failed");
}

int main(int argc, char** argv) {
    if (argc < 4) fail("usage: libid3tag_write OPTIONS CLIP OUT FRAME...");
    struct id3_tag* tag = id3_tag_new();
    if (tag == NULL) fail("out of memory");
    id3_tag_options(tag, ~0, options_of(argv[1]));
    id3_tag_setlength(tag, 1024);
    for (int next = 4; next < argc;)
        add_frame(tag, argc, argv, &next);

    const id3_length_t size = id3_tag_render(tag, NULL);
    id3_byte_t* rendered = malloc(size);
    if (rendered == NULL || id3_tag_render(tag, rendered) != size) fail("rendering failed");
    write_tag_and_clip(rendered, size, argv[2], argv[3]);
    free(rendered);
    id3_tag_delete(tag);
    return 0;
}
