#pragma once

#include <QImage>
#include <QString>
#include <cstddef>
#include <span>

namespace kavrena {

struct DecodedJpeg {
    QImage image;  // RGB; null when decoding failed
    QString error;
};

// Decodes with libjpeg, so the picture shows without the toolkit's image plugins. Data that
// libjpeg rejects or has to patch up (a cut-off file) gives an error, never a crash.
DecodedJpeg DecodeJpeg(std::span<const std::byte> data);

}  // namespace kavrena
