// The main window. For now an empty frame with the program's caption.
#pragma once

#include <QMainWindow>

#include "platform/AnsiString.h"

// The program caption (1251).
AnsiString MainCaption();

class TFormDocSpecialSet : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormDocSpecialSet(QWidget *parent = nullptr);
};
