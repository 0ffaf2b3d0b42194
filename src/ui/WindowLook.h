#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <QStringList>

class QKeyEvent;
class QLabel;
class QPaintEvent;

namespace kavrena {

// The windows' grey background, (234, 234, 234).
inline const QColor kWindowColour(234, 234, 234);

// A font by family names in order of preference, the last resort given by its kind, and
// by its character height in pixels, which is what stays the same at any resolution.
QFont FontOf(const QStringList& families, QFont::StyleHint kind, int pixelHeight,
             bool bold = false);

// The windows' font: "MS Sans Serif", 11 pixels, or the nearest the platform has.
QFont SansSerif11(bool bold = false);

// Background, text colour and font for a window and, by inheritance, its controls. List
// and edit fields keep their white ground.
void ApplyLook(QWidget& window, const QColor& text, const QFont& font);

// A label that sizes itself to its one line of plain text.
void PlaceLabel(QLabel& label, int left, int top, const QString& text);
// A label of fixed size whose plain text wraps at word boundaries.
void PlaceWrappedLabel(QLabel& label, const QRect& area, const QString& text,
                       Qt::Alignment alignment);

// The help and About windows: a small frame with only a close box, not resizable, shown
// modally and centred over the window that owns it. Esc does nothing; Enter clicks the
// button that has the focus, as on any button, without a default or cancel button.
class ToolDialog : public QDialog {
  public:
    explicit ToolDialog(QWidget* owner);

    // Centred over the owner's client area at every showing, the first one too: placed
    // before it is shown, the toolkit need not guess the size of a frame not yet made.
    void setVisible(bool visible) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A push button that Enter presses as well as the space bar, as on any button where
// no dialog takes Enter for its default button.
class PushButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A panel with a lowered outer bevel and a raised inner one, one pixel each.
class BevelPanel : public QFrame {
  public:
    explicit BevelPanel(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kavrena
