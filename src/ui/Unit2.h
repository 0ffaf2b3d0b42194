#pragma once

#include <QLabel>
#include <QPushButton>

#include "ui/WindowLook.h"

namespace kavrena {

// The About window: the logo, the program's name and version, the maker and what it does.
class TAboutBox : public ToolDialog {
  public:
    explicit TAboutBox(QWidget* owner);

    BevelPanel Panel1;
    QLabel ProgramIcon;
    QLabel ProductName;
    QLabel Version;
    QLabel Copyright;
    QLabel Comments;
    QPushButton BitBtn1;

    void BitBtn1Click();
};

}  // namespace kavrena
