/*
 * Shows a frameless 240 by 240 splash window: a drawn picture in the middle, edged by four
 * 40-pixel panels, with a title that runs like a ticker. The title label's text is the only state
 * of the animation: each timer tick reads it, rotates it by one character and writes it back. The
 * title moves only while events are being processed.
 */
#include "app/ULogoEd.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {

// The parent owns the panel. Without the automatic fill a plain child widget would show its
// parent's background instead of this colour.
QWidget *InfoPanel(QWidget *parent, int x, int y, int w, int h)
{
    auto *p = new QWidget(parent);
    p->setGeometry(x, y, w, h);
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));  // clInfoBk
    p->setPalette(pal);
    return p;
}

QLabel *StarLabel(QWidget *panel, int x, int y)
{
    auto *l = new QLabel("*", panel);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet("color: gray;");
    l->move(x, y);
    return l;
}

// The splash picture: drawn, so that no picture file is needed.
QPixmap SplashPicture()
{
    QPixmap pm(160, 160);
    pm.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x80), 2));
    p.setBrush(Qt::white);
    p.drawRect(30, 14, 100, 132);
    p.setPen(QPen(QColor(0x80, 0x80, 0xA0), 1));
    for (int y = 34; y < 130; y += 10)
        p.drawLine(42, y, y % 20 ? 118 : 100, y);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(34);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(QColor(0x80, 0x10, 0x10));
    p.drawText(QRect(30, 60, 100, 50), Qt::AlignCenter, QString::fromUtf8("∑x²"));
    return pm;
}

} // namespace

// Moves the first character to the end: "abc" becomes "bca". Empty text is returned as it is,
// having no first character to move.
AnsiString RotateTitle(const AnsiString &title)
{
    return title.empty() ? title : title.substr(1) + title[0];
}

TFormULogoEd::TFormULogoEd(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("FormULogoEd");
    setFixedSize(240, 240);
    Image1 = new QLabel(this);
    Image1->setGeometry(40, 40, 160, 160);
    Image1->setPixmap(SplashPicture());

    QWidget *panel2 = InfoPanel(this, 40, 0, 160, 40);
    // The text is one 13-character piece twice over, so it looks the same again after 13 ticks, or
    // 2.6 seconds. The trailing spaces keep the words apart when the end meets the start.
    lbTitle = new QLabel(QStringLiteral("Scriptorix   Scriptorix   "), panel2);
    QFont tf(QStringLiteral("MS Sans Serif"));
    tf.setPixelSize(19);
    tf.setBold(true);
    tf.setItalic(true);
    lbTitle->setFont(tf);
    lbTitle->setStyleSheet("color: #6D6D6D;");
    // Wider than its 160-pixel panel, which clips the rest.
    lbTitle->setGeometry(0, 8, 266, 24);

    QWidget *panel1 = InfoPanel(this, 40, 200, 160, 40);
    lbLoad = new QLabel(QString::fromUtf8("Идет загрузка ..."), panel1);
    QFont lf(QStringLiteral("MS Sans Serif"));
    lf.setPixelSize(13);
    lf.setBold(true);
    lbLoad->setFont(lf);
    lbLoad->setStyleSheet("color: gray;");
    lbLoad->setGeometry(0, 0, 160, 40);
    lbLoad->setAlignment(Qt::AlignCenter);

    QWidget *panel3 = InfoPanel(this, 200, 0, 40, 240);
    QWidget *panel4 = InfoPanel(this, 0, 0, 40, 240);
    // (i * 13) % 26 alternates between 0 and 13, so the 17 stars zigzag between x = 6 and x = 19,
    // down to y = 228.
    for (QWidget *p : {panel3, panel4})
        for (int i = 0; i < 17; ++i)
            StarLabel(p, 6 + (i * 13) % 26, 4 + i * 14);

    // Without a primary screen the window stays at its default position.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    Timer1.setInterval(200);
    connect(&Timer1, &QTimer::timeout, this, &TFormULogoEd::Timer1Timer);
    Timer1.start();  // FormCreate enables the timer
}

void TFormULogoEd::Timer1Timer()
{
    lbTitle->setText(ToQStringRaw(RotateTitle(TitleText())));
}

AnsiString TFormULogoEd::TitleText() const
{
    return FromQStringRaw(lbTitle->text());
}
