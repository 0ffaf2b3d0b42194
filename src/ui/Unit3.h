#pragma once

#include <QLabel>
#include <QPushButton>

#include "ui/WindowLook.h"

namespace kavrena {

// The help window: what the program is for and how to use it.
class Thelp : public ToolDialog {
  public:
    explicit Thelp(QWidget* owner);

    QPushButton BitBtn1;
    QLabel Label1;
    QLabel Label2;
    QLabel Label3;
    QLabel Label4;
    QLabel Label5;
    QLabel Label6;
    QLabel Label7;

    void BitBtn1Click();
};

}  // namespace kavrena
