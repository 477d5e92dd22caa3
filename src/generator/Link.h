// The links of the preview: one record per drawn link, painted over the page images and
// hit-tested by the preview window (no widget per link).
#pragma once

#include "generator/Ufunc5s.h"
#include "platform/Canvas.h"

#include <functional>
#include <vector>

class TLink {
public:
    // The link of index in the preview's lists; Valid() is false for an empty record.
    TLink(const TGeneratorState &state, int index);

    bool Valid() const { return Valid_; }
    AnsiString Name;              // "RefLink" + index
    int Index = -1;
    AnsiString Target;            // "bmark:" + name, a URL, "mailto:", a page number
    AnsiString Text;              // display text
    TRect Rect{};                 // on the stacked preview image
    AnsiString FontName;
    int FontSize = 10;
    int Style = 0;                // 0 none, 1 italic, 2 bold, 3 underline
    TColor CurrentColor = clBlue, PressedColor = clBlue, ReleasedColor = clBlue;

    bool Contains(int x, int y) const;
    // Target and text again from the lists (a click never changes them for the next one).
    void Reload(const TGeneratorState &state);
    // The link on its info-tip background, text word-wrapped in its font and colour.
    void Paint(TCanvas &canvas) const;
    // The vertical scroll position a click leads to, or -1 when the click opens nothing there:
    // "bmark:" targets go to their bookmark and page numbers to that page, each in the slot that
    // shows the page. Web and mail targets go to the shell. Anything else does nothing. A jump
    // also gives the document page it leads to.
    int Click(const TGeneratorState &state, int *page = nullptr) const;

private:
    bool Valid_ = false;
};

// The scroll position of a bookmark at printer y of a document page shown in the given preview
// slot: the top of its line as drawn, else y scaled to the screen (page 0: always scaled).
int BookmarkScrollPos(const TGeneratorState &state, int y, int slot, int page);
// The preview slot (1-based) that shows a document page, 0 when it is not shown.
int SlotOfPage(const TGeneratorState &state, int page);
// Draws text into the rectangle, broken at spaces to fit its width (tabs expanded).
void DrawWrappedText(TCanvas &canvas, const TRect &rect, const AnsiString &text);
