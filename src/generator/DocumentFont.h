// The font a document is laid out in, read from its first line.
#pragma once

#include "generator/SpecSetParams.h"

// Reads a "Font:" header line into the font and size choice; true when the line is one.
bool ReadDocumentHeader(const AnsiString &first, TSpecSetParams &p);

// The font of a document whose first line is firstLine: its header's choice, else the choice of
// the parameters (which stay as they are).
void DocumentFont(const AnsiString &firstLine, TSpecSetParams params, AnsiString &fontName, int &size);
