#include "ui/JpegImage.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace kavrena {
namespace {

// libjpeg's default error_exit ends the process; this one jumps back to the decoder with
// the message instead. Nothing with a destructor may live between setjmp and longjmp.
struct JumpingErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    auto* errors = reinterpret_cast<JumpingErrorManager*>(info->err);
    errors->manager.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data, a premature end) are counted, not printed to stderr.
void CountWarning(j_common_ptr info, int level) {
    if (level < 0) {
        auto* errors = reinterpret_cast<JumpingErrorManager*>(info->err);
        if (errors->manager.num_warnings == 0)
            errors->manager.format_message(info, errors->message);
        ++errors->manager.num_warnings;
    }
}

// Fills `image` row by row; false with the message set when libjpeg gave up.
bool DecodeInto(jpeg_decompress_struct& info, JumpingErrorManager& errors,
                std::span<const std::byte> data, QImage& image) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB888);
    if (image.isNull()) {
        std::snprintf(errors.message, sizeof errors.message, "%s", "the picture is too large");
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return errors.manager.num_warnings == 0;
}

}  // namespace

DecodedJpeg DecodeJpeg(std::span<const std::byte> data) {
    if (data.empty()) return {QImage(), QStringLiteral("no JPEG data")};
    jpeg_decompress_struct info{};
    JumpingErrorManager errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    errors.manager.emit_message = CountWarning;

    QImage image;
    const bool decoded = DecodeInto(info, errors, data, image);
    jpeg_destroy_decompress(&info);
    if (!decoded) return {QImage(), QString::fromLocal8Bit(errors.message)};
    return {image, QString()};
}

}  // namespace kavrena
