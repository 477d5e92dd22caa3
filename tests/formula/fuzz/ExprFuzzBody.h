// One fuzz input: formula text that must give a tree or EIncorrectExpr, and a tree that can be
// measured and drawn. Shared by the libFuzzer target and the fixed-seed run of the test suite.
#pragma once

#include "formula/ExprMake.h"
#include "platform/RecordingCanvas.h"

#include <string>

inline void RunFormulaInput(const std::string &text)
{
    PExpr e;
    try {
        e = BuildExpr(text);
    } catch (const EIncorrectExpr &) {
        return;
    }
    TRecordingCanvas canvas(96, 96);
    e->SetCanvas(&canvas);
    e->SetFontSize(12);
    e->GetWidth();
    e->GetHeight();
    e->GetMidLineUp();
    e->GetPowerYPos();
    e->Draw(0, 0, 0, 0);
    canvas.SetDpi(600, 300);
    e->SetCanvas(nullptr);
    e->SetCanvas(&canvas);
    e->Draw(10, 10, 1, 1);
    DumpExpr(e.get());
}
