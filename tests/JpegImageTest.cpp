// The JPEG decoder behind the About window's logo.

#include "ui/JpegImage.h"

#include <QFile>
#include <QSet>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "UiTest.h"

namespace kavrena::test {
namespace {

// An empty array comes back when the resource cannot be opened, which the decoder must then
// reject.
QByteArray Logo() {
    QFile file(QStringLiteral(":/kavrena/logo.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QByteArray's bytes are viewed as a std::byte span, so bytes must outlive the call.
DecodedJpeg Decode(const QByteArray& bytes) {
    return DecodeJpeg(
        std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

// A one-component picture, dark on the left and light on the right.
QByteArray GreyJpeg(int width, int height) {
    // libjpeg's stock error manager is enough here, since the input is built in memory and well
    // formed.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size; it is copied into the QByteArray and then
    // freed with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(x * 255 / (width - 1));
    // The same row is written for every scanline, so each row of the picture is alike.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the compressed bytes before the buffer is freed.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

}  // namespace

class JpegImageTest : public QObject {
    Q_OBJECT

  private slots:
    void theLogoIsABaselineRgbPictureOf600By150() {
        const QByteArray bytes = Logo();
        // Baseline: the frame header is SOF0, with three components.
        const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
        QVERIFY(frame > 0);
        QCOMPARE(static_cast<int>(static_cast<unsigned char>(bytes[frame + 9])), 3);

        const DecodedJpeg decoded = Decode(bytes);
        QVERIFY2(!decoded.image.isNull(), qPrintable(decoded.error));
        QCOMPARE(decoded.image.size(), QSize(600, 150));
        QSet<QRgb> colours;
        int dark = 0;
        int light = 0;
        // Every third pixel in each direction: 200 by 50 samples. Many distinct colours and enough
        // dark and light samples show a real picture, not a blank or flat fill.
        for (int y = 0; y < decoded.image.height(); y += 3) {
            for (int x = 0; x < decoded.image.width(); x += 3) {
                const QRgb pixel = decoded.image.pixel(x, y);
                colours.insert(pixel);
                dark += qGray(pixel) < 64 ? 1 : 0;
                light += qGray(pixel) > 160 ? 1 : 0;
            }
        }
        QVERIFY2(colours.size() > 100, qPrintable(QString::number(colours.size())));
        QVERIFY(dark > 1000);
        QVERIFY(light > 200);
    }

    void aGreyPictureComesOutAsRgb() {
        const DecodedJpeg decoded = Decode(GreyJpeg(32, 8));
        QVERIFY2(!decoded.image.isNull(), qPrintable(decoded.error));
        QCOMPARE(decoded.image.size(), QSize(32, 8));
        const QRgb left = decoded.image.pixel(1, 4);
        const QRgb right = decoded.image.pixel(30, 4);
        // Equal red, green and blue show that one grey channel was spread over all three.
        QCOMPARE(qRed(right), qGreen(right));
        QCOMPARE(qGreen(right), qBlue(right));
        QVERIFY(qGray(left) < 40);
        QVERIFY(qGray(right) > 215);
    }

    // scrambled keeps the two-byte start marker and overwrites the next 38 bytes, where the
    // headers begin.
    void brokenDataIsAnErrorNotACrash_data() {
        const QByteArray logo = Logo();
        QByteArray scrambled = logo;
        for (qsizetype at = 2; at < 40; ++at)
            scrambled[at] = '\x5A';
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("not a JPEG") << QByteArray("GIF89a, certainly not a JPEG");
        QTest::newRow("the start marker alone") << logo.left(2);
        QTest::newRow("cut off in the headers") << logo.left(300);
        QTest::newRow("cut off in the picture") << logo.left(logo.size() / 2);
        QTest::newRow("scrambled headers") << scrambled;
    }

    // Each broken input must give a null image and a non-empty error.
    void brokenDataIsAnErrorNotACrash() {
        QFETCH(QByteArray, bytes);
        const DecodedJpeg decoded = Decode(bytes);
        QVERIFY(decoded.image.isNull());
        QVERIFY(!decoded.error.isEmpty());
        // Nothing of the failure stays behind.
        QVERIFY(!Decode(Logo()).image.isNull());
    }
};

KAVRENA_UI_TEST(JpegImageTest);

}  // namespace kavrena::test

#include "JpegImageTest.moc"
