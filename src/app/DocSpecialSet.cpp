#include "app/DocSpecialSet.h"

#include "platform/AnsiString.h"

AnsiString MainCaption()
{
    return Ansi("РЕДАКТОР   НЕТЕКСТОВЫХ   PDF_ ДОКУМЕНТОВ  Scriptorix 4.0");
}

TFormDocSpecialSet::TFormDocSpecialSet(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(ToQStringRaw(MainCaption()));
    resize(1000, 700);
}
