#include "ui/Unit2.h"

#include <QFile>
#include <QPixmap>
#include <span>

#include "Version.h"
#include "ui/JpegImage.h"

namespace kavrena {
namespace {

const QColor kAboutTextColour(18, 67, 117);
constexpr char kLogoResource[] = ":/kavrena/logo.jpg";

// Returns an empty pixmap when the resource cannot be opened. When decoding fails it logs the
// decoder's error and still returns, so the icon label shows nothing and the window still opens.
QPixmap Logo() {
    QFile file(QString::fromLatin1(kLogoResource));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const DecodedJpeg decoded =
        DecodeJpeg(std::as_bytes(std::span(bytes.constData(), bytes.size())));
    if (decoded.image.isNull())
        qWarning("kavrena: the logo cannot be shown: %s", qPrintable(decoded.error));
    return QPixmap::fromImage(decoded.image);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner)
    : ToolDialog(owner),
      Panel1(this),
      ProgramIcon(&Panel1),
      ProductName(&Panel1),
      Version(&Panel1),
      Copyright(&Panel1),
      Comments(&Panel1),
      BitBtn1(QStringLiteral("OK"), this) {
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(298, 243);
    ApplyLook(*this, kAboutTextColour, SansSerif11());

    Panel1.setGeometry(8, 8, 281, 193);
    ProgramIcon.setGeometry(8, 8, 265, 73);
    // Stretched to the whole area: the picture's proportions give way to the panel's.
    ProgramIcon.setScaledContents(true);
    ProgramIcon.setPixmap(Logo());
    PlaceLabel(ProductName, 88, 88, QStringLiteral("Kavrena"));
    PlaceLabel(Version, 104, 104, QStringLiteral("Version: ") + QString::fromUtf8(kVersion));
    PlaceLabel(Copyright, 72, 120,
               QStringLiteral("Copyright © ") + QString::fromUtf8(kCopyrightHolder));
    PlaceWrappedLabel(Comments, QRect(24, 136, 233, 41),
                      QStringLiteral("Программа переписывает русский текст латинскими буквами. "
                                     "Так теги mp3 файлов читает любой плеер."),
                      Qt::AlignHCenter | Qt::AlignTop);

    BitBtn1.setGeometry(114, 210, 75, 25);
    // With auto-default off, the dialog has no default button, so Enter reaches ToolDialog's key
    // handling, which clicks the focused button.
    BitBtn1.setAutoDefault(false);
    connect(&BitBtn1, &QPushButton::clicked, this, &TAboutBox::BitBtn1Click);
}

// accept() hides the modal window and ends its exec() with an accepted result; the result is not
// used for anything else.
void TAboutBox::BitBtn1Click() {
    accept();
}

}  // namespace kavrena
