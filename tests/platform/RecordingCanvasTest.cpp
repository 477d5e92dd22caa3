/*
 * Checks a canvas that writes drawing calls down as text lines, measures text by plain arithmetic
 * instead of real fonts, and keeps pixels that can be read back. A line carries just the pen,
 * brush or font its call reads, as set at that moment. Text sizes scale with the em taken from the
 * font height, so the expected numbers are exact.
 */
#include "platform/RecordingCanvas.h"

#include <climits>
#include <gtest/gtest.h>

TEST(RecordingCanvasTest, RecordsCallsWithTheAttributesTheyRead)
{
    TRecordingCanvas c;
    c.Font.Name = "Cambria";
    c.Font.Height = -20;
    c.Font.Style = fsItalic | fsUnderline;
    c.Font.Color = clRed;
    c.TextOut(10, 20, Ansi("Щи"));
    // Set after the first TextOut, so or=1800 appears only from the second text line on.
    c.Font.Orientation = 1800;
    c.TextOutW(1, 2, U"∑");
    c.Pen.Width = 3;
    c.MoveTo(0, 0);
    c.LineTo(5, 6);
    c.Brush.Style = TBrushStyle::bsClear;
    c.Rectangle(1, 2, 3, 4);
    c.FillRect({0, 0, 8, 9});
    c.SetBkMode(TBkMode::Transparent);
    c.BeginPath();
    c.PolyBezier({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    c.EndPath();
    c.StrokeAndFillPath();
    c.Draw(4, 5, QImage(7, 8, QImage::Format_RGB32));
    c.TextExtent("not recorded");

    const std::vector<std::string> expected = {
        "TextOut 10 20 \"Щи\" font=\"Cambria\" h=-20 st=6 c=$0000FF",
        "TextOutW 1 2 \"∑\" font=\"Cambria\" h=-20 st=6 c=$0000FF or=1800",
        "MoveTo 0 0",
        "LineTo 5 6 pen=$000000/3/0",
        "Rectangle 1 2 3 4 pen=$000000/3/0 brush=$FFFFFF/1",
        "FillRect 0 0 8 9 brush=$FFFFFF/1",
        "SetBkMode 0",
        "BeginPath",
        "PolyBezier 0 0 1 1 2 2 3 3 pen=$000000/3/0",
        "EndPath",
        "StrokeAndFillPath pen=$000000/3/0 brush=$FFFFFF/1",
        "Draw 4 5 7 8",
    };
    EXPECT_EQ(c.Lines(), expected);
    EXPECT_EQ(c.Lines({"MoveTo", "LineTo"}), (std::vector<std::string>{"MoveTo 0 0", "LineTo 5 6 pen=$000000/3/0"}));
    EXPECT_EQ(c.Calls[0].Font.Color, clRed);
    EXPECT_EQ(c.PenPos(), (TPoint{5, 6}));

    // Clear drops the lines but keeps the font: its earlier settings, or=1800 included, return in
    // the next expected line.
    c.Clear();
    c.RecordMeasuring = true;
    c.TextExtent("ab");
    EXPECT_EQ(c.Lines(), (std::vector<std::string>{"TextExtent \"ab\" font=\"Cambria\" h=-20 st=6 c=$0000FF or=1800"}));
}

TEST(RecordingCanvasTest, FakeMetricsGiveExactNumbers)
{
    TRecordingCanvas c(600, 300);
    EXPECT_EQ(c.DpiX(), 600);
    EXPECT_EQ(c.DpiY(), 300);
    // A negative height is the em itself: 20 here, giving ascent 0.8 * 20 = 16 and descent 0.2 *
    // 20 = 4.
    c.Font.Height = -20;
    EXPECT_EQ(c.TextExtent("abcd"), (TSize{40, 20})); // 0.5 em each; 0.8 + 0.2 em high
    EXPECT_EQ(c.TextWidth(""), 0);
    TTextMetric tm = c.GetTextMetrics();
    EXPECT_EQ(tm.tmAscent, 16);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmHeight, 20);

    c.Metrics.Advance = 0.6;
    c.Metrics.CharAdvance[U'i'] = 0.25;
    c.Metrics.Ascent = 0.9;
    c.Font.Height = 22; // a cell height: em = 22 / 1.1 = 20
    EXPECT_EQ(c.EmPixels(), 20);
    // Each i takes 0.25 * 20 = 5 and the unlisted sign the default 0.6 * 20 = 12; the leading
    // below is cell height less em, 22 - 20 = 2.
    EXPECT_EQ(c.TextExtentW(U"ii∑"), (TSize{5 + 5 + 12, 22}));
    EXPECT_EQ(c.GetTextMetrics().tmInternalLeading, 2);

    // Glyph boxes: "_" is a thin bar below the baseline; others fill the advance up to the cap
    // height; listed boxes replace them and the ABC widths follow.
    const TGlyphMetrics under = c.GetGlyphMetrics(U'_');
    EXPECT_EQ(under.BlackBoxY, 1);
    EXPECT_LE(under.OriginY, 0);
    EXPECT_EQ(c.GetGlyphMetrics(U'+').BlackBoxY, 14);
    // Absurd heights (formula text can ask for anything) stay finite.
    for (int h : {INT_MIN, INT_MAX, -1, 1}) {
        // INT_MIN has no positive counterpart in int, and 5000 advances at the extreme heights
        // exceed int, so a wrapped width could come out negative.
        c.Font.Height = h;
        EXPECT_GE(c.TextWidth(std::string(5000, 'x')), 0) << h;
        EXPECT_GT(c.GetTextMetrics().tmHeight, 0) << h;
    }
    c.Font.Height = 22;

    c.Metrics.Glyphs[U'f'] = {14, 16, -2, 14, 12};
    EXPECT_EQ(c.GetCharABCWidths(U'f').abcA, -2);
    EXPECT_EQ(c.GetCharABCWidths(U'f').abcB, 14);
    // C is what remains of the advance: 12 - (-2) - 14 = 0.
    EXPECT_EQ(c.GetCharABCWidths(U'f').abcC, 0);
}

TEST(RecordingCanvasTest, PixelsAndClipping)
{
    TRecordingCanvas c(96, 96, 100, 50);
    EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 100, 50}));
    c.SetClipRect({90, 40, 200, 200});
    EXPECT_EQ(c.ClipRect(), (TRect{90, 40, 100, 50}));
    c.ResetClip();
    EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 100, 50}));
    EXPECT_EQ(c.GetPixel(3, 3), clWhite);
    c.SetPixel(3, 3, clBlue);
    EXPECT_EQ(c.GetPixel(3, 3), clBlue);
    // Columns run from 0 to 99, so x = 100 is already outside.
    EXPECT_EQ(c.GetPixel(100, 3), clInvalid);
}
