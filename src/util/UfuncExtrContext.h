// Values of the document generator that lower subsystems read: the formula nodes take their
// font and colour from here, the markup routines their colour in force. The generator owns the
// meaning and sets them; they live here because the readers sit below it.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Canvas.h"

struct TGeneratorContext {
    AnsiString CurFontName;            // current text font; empty: formula nodes use "Times New Roman"
    AnsiString CurColorName;           // colour of "[cl]" tags in force; empty counts as "none"
    TColor ExprDefaultColor = clNone;  // colour new formula nodes take; clNone: inherit the parent's
    TColor ExprBackColor = clWhite;    // background formulas are painted on
    bool UseCambria = true;            // symbol nodes paint in "Cambria"
    AnsiString ScaleEditCaller;        // caller key of the enlarged-text editor
    int ScaleEditCallerMode = 0;
    int ZoomFontSize = 11;
};

// The process-wide context (GUI thread only).
TGeneratorContext &GeneratorContext();

// Saves the context and restores it when the scope ends (tests, nested generation).
class TGeneratorContextGuard {
public:
    TGeneratorContextGuard() : Saved_(GeneratorContext()) {}
    ~TGeneratorContextGuard() { GeneratorContext() = Saved_; }
    TGeneratorContextGuard(const TGeneratorContextGuard &) = delete;
    TGeneratorContextGuard &operator=(const TGeneratorContextGuard &) = delete;
private:
    TGeneratorContext Saved_;
};
