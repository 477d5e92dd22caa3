// The splash window shown while the program starts: a picture, "Идет загрузка ..." and the
// product title scrolling left by one character every 200 ms.
#pragma once

#include "platform/AnsiString.h"

#include <QTimer>
#include <QWidget>

class QLabel;

class TFormULogoEd : public QWidget {
    Q_OBJECT
public:
    explicit TFormULogoEd(QWidget *parent = nullptr);
    QLabel *Image1, *lbTitle, *lbLoad;
    QTimer Timer1;
    void Timer1Timer();
    AnsiString TitleText() const;
};

// The title after one tick: the first character moved to the end.
AnsiString RotateTitle(const AnsiString &title);
