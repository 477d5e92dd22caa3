// The line zoom window: one line of the preview drawn again, enlarged, so that small formulas
// and symbols can be read. The preview stores the clicked y and shows the window modally.
#pragma once

#include "generator/Ufunc5s.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QScrollArea;

class TFormSpecSetScaleRect : public QDialog {
    Q_OBJECT
public:
    // previewWidth: the width of the preview image (the content is 1.3 times as wide).
    explicit TFormSpecSetScaleRect(int previewWidth, QWidget *parent = nullptr);
    ~TFormSpecSetScaleRect() override;

    QScrollArea *ScrollBox1;
    QLabel *Image;
    QPushButton *bbPlus;
    QPushButton *bbMinus;

    int ZoomRectFontSize = 11;
    int ZoomRectInitWidth = 0, ZoomRectInitHeight = 0;
    int ZoomRectWidth = 0, ZoomRectHeight = 0;
    int ClickedY = 0;
    // What was drawn last: the text of the line (after its link short forms became their text)
    // and the picture.
    AnsiString DrawnText;
    QImage Bitmap;
    int DrawnTop = 16;   // y of the chain's top
    int DrawnSize = 0;   // font size used

    void FormShow();
    void bbPlusClick();
    void bbMinusClick();
    // The exit protocol: 3 frees the window, 5 keeps it, any other result hides it and resets
    // the size and font size.
    void CloseWith(int result);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void PlaceButtons();
    bool Laying = false;
    int PendingResult = 0;
};

extern TFormSpecSetScaleRect *FormSpecSetScaleRect;
TFormSpecSetScaleRect *GetFormSpecSetScaleRect();
// The text the window draws for a clicked y: the layout line of the drawn preview line under y
// (link short forms as their text), or the message for a point outside every line.
AnsiString ZoomLineText(const TGeneratorState &state, int clickedY);
