/*
 * Builds the help window: seven labels in a 16-pixel serif face, where headings are bold and
 * underlined and the two long paragraphs wrap inside fixed boxes, plus an OK button that closes
 * it. The window's colours and base sans-serif font come from ApplyLook. Each label then takes its
 * own serif font, and the button gets the bold variant of the sans-serif one.
 */
#include "ui/Unit3.h"

namespace kavrena {
namespace {

const QColor kHelpTextColour(19, 66, 117);

// One flag sets both bold (through FontOf) and underline, so a heading never gets one without the
// other.
QFont TimesNewRoman16(bool boldUnderlined) {
    // The texts were fitted to Times New Roman; Liberation Serif has its widths.
    QFont font = FontOf({"Times New Roman", "Liberation Serif"}, QFont::Serif, 16, boldUnderlined);
    font.setUnderline(boldUnderlined);
    return font;
}

// The font is set before PlaceLabel because PlaceLabel ends with adjustSize, which measures the
// text in the label's current font. In the other order the label would be sized for the wrong
// face.
void PlaceHelpLabel(QLabel& label, int left, int top, bool boldUnderlined, const QString& text) {
    label.setFont(TimesNewRoman16(boldUnderlined));
    PlaceLabel(label, left, top, text);
}

// Every wrapped paragraph shares the left edge 24 and a 537 by 81 box; only its top differs.
void PlaceWrappedHelpLabel(QLabel& label, int top, const QString& text) {
    label.setFont(TimesNewRoman16(false));
    PlaceWrappedLabel(label, QRect(24, top, 537, 81), text, Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace

Thelp::Thelp(QWidget* owner)
    : ToolDialog(owner),
      BitBtn1(QStringLiteral("OK"), this),
      Label1(this),
      Label2(this),
      Label3(this),
      Label4(this),
      Label5(this),
      Label6(this),
      Label7(this) {
    setWindowTitle(QStringLiteral("Как работать"));
    setFixedSize(581, 317);
    ApplyLook(*this, kHelpTextColour, SansSerif11());

    PlaceHelpLabel(Label1, 24, 24, true, QStringLiteral("Суть программы: "));
    PlaceWrappedHelpLabel(
        Label2, 48,
        QStringLiteral(
            "вы выбираете mp3 файл и его теги транслитируются. Это сделано для того, чтобы, "
            "воспроизводя mp3 на различных DVD плеерах, можно было хотя бы чуть   чуть понимать, "
            "что за музыку вы собираетесь проигрывать. Просто много DVD плееры не понимают "
            "русские буквы и выдают всякую ерунду. "));
    PlaceHelpLabel(Label3, 24, 128, true, QStringLiteral("Способ работы:"));
    // Placed at top 128, the same row as the heading before it, so it reads as that heading's
    // continuation.
    PlaceHelpLabel(Label4, 144, 128, false,
                   QStringLiteral("выбрать файл для транслита можно двумя способами:"));
    PlaceHelpLabel(Label5, 24, 148, false, QStringLiteral("1. Использовать пункт в главном меню"));
    PlaceHelpLabel(Label6, 24, 168, false,
                   QStringLiteral("2. Выбрать диск и папку в главном окне."));
    PlaceWrappedHelpLabel(
        Label7, 184,
        QStringLiteral(
            "В правой части окна появится список mp3 файлов, содержащихся в этой папке. "
            "Выберите файлы, которые хотите транслитировать. Нажмите кнопку \"Транслитировать\". "
            "Теги всех выбранных файлов, конечно если они есть, будут транслетированны."));

    BitBtn1.setGeometry(256, 280, 75, 25);
    BitBtn1.setFont(SansSerif11(true));
    // As in the About window, no auto-default, so Enter goes to ToolDialog's handling of the
    // focused button.
    BitBtn1.setAutoDefault(false);
    connect(&BitBtn1, &QPushButton::clicked, this, &Thelp::BitBtn1Click);
}

void Thelp::BitBtn1Click() {
    accept();
}

}  // namespace kavrena
