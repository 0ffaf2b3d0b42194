/*
 * Gives the program's windows a shared look: fonts chosen by pixel height with fallback families,
 * a grey palette with one text colour, and labels placed at fixed coordinates. Three widget
 * subclasses complete it. ToolDialog centres itself over its owner whenever it is shown, swallows
 * Esc, and lets Enter click the focused button. PushButton lets Enter press it, and BevelPanel
 * draws a double one-pixel bevel over its frame.
 */
#include "ui/WindowLook.h"

#include <qdrawutil.h>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>

namespace kavrena {

// The families are tried in order, and the style hint picks a generic face only when none of them
// exists.
QFont FontOf(const QStringList& families, QFont::StyleHint kind, int pixelHeight, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(kind);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QFont SansSerif11(bool bold) {
    // Where the old bitmap font is missing, its TrueType successor or a face of Arial's
    // widths keeps the captions inside their controls; the toolkit asks the system for
    // substitutes of the first name only, so the free one is named too.
    return FontOf({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans"},
                  QFont::SansSerif, 11, bold);
}

// Window and Button share the grey, and the three text roles share one colour. Base is left
// untouched, which is why list and edit fields keep their white ground.
void ApplyLook(QWidget& window, const QColor& text, const QFont& font) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kWindowColour);
    palette.setColor(QPalette::Button, kWindowColour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, text);
    }
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setFont(font);
}

// Plain text format keeps a caption with markup-like characters from being read as rich text.
// adjustSize comes after setText, so the label fits the final text in its current font.
void PlaceLabel(QLabel& label, int left, int top, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    label.move(left, top);
    label.adjustSize();
}

// Unlike PlaceLabel, the size is never adjusted: text that needs more lines than the box holds
// does not enlarge it.
void PlaceWrappedLabel(QLabel& label, const QRect& area, const QString& text,
                       Qt::Alignment alignment) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    label.setWordWrap(true);
    label.setAlignment(alignment);
    label.setGeometry(area);
}

// CustomizeWindowHint makes only the listed title and close hints apply, so the frame has no
// minimise or maximise box.
ToolDialog::ToolDialog(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {}

// Centres only on the change from hidden to visible, and only when there is an owner. window()
// takes the owner's top-level window. Example: a 298 by 243 dialog over a window at (100, 100)
// sized 600 by 400 lands at (100 + 302/2, 100 + 157/2), which is (251, 178).
void ToolDialog::setVisible(bool visible) {
    if (visible && !isVisible() && parentWidget()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        parentWidget()->window()->geometry()));
    }
    QDialog::setVisible(visible);
}

// Esc is swallowed before QDialog sees it, because QDialog would otherwise reject and close the
// window.
void ToolDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A button that is not a dialog's default passes Enter on; the focused one takes it
            // here.
            if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
                button->click();
                event->accept();
                return;
            }
            // Without a focused button, Enter goes on to QDialog's own handling.
            break;
        default:
            break;
    }
    QDialog::keyPressEvent(event);
}

void PushButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Auto-repeats are dropped, so holding Enter down clicks once rather than once per repeat.
        if (event->isAutoRepeat()) return;
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
}

// The frame is painted first. Then a sunken one-pixel shade goes on the outer edge and a raised
// one on the rectangle one pixel inside it, so both bevels end up on top of whatever the frame
// drew.
void BevelPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), /*sunken=*/true, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);
}

}  // namespace kavrena
