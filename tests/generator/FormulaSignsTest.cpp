// Every sign the formula drawing uses shows on the preview as on paper: between the two letters
// of "a", sign, "b" there is ink on both devices, and both write the same characters (an arrow
// whose head the screen draws larger is written as the arrow too).
#include "GeneratorTestUtil.h"
#include "PageChecks.h"

#include <gtest/gtest.h>

#include <map>

using namespace scx_test;

namespace {

const char *const kSigns[] = {"<>", ">=", "<=", ">>", "<<", "->", "~~", "==", ">~", "<~", "=~", "<", ">", "=",
                              "~",  "+-", "-+", "/+", "*+", "//", "*.", "+",  "-",  "&Parallel&",
                              "&Perpendicular&", "&Angle&", "&Inf&", "&Plank&", "&Nabla&", "&PLambda&",
                              "&Minus&", "&Asterix&"};

// The traced pieces of one device, by formula: the rectangle between the right edge of "a" and
// the left edge of "b", and the characters drawn.
struct TSignDraw {
    QRect Between;
    std::map<char32_t, int> Chars;
};

std::vector<TSignDraw> Signs(const std::vector<TTracedText> &items)
{
    std::map<int, TSignDraw> byUnit;
    std::map<int, int> aRight;
    for (const TTracedText &t : items) {
        if (t.Unit == 0)
            continue;
        TSignDraw &d = byUnit[t.Unit];
        for (size_t k = 0; k < t.Text.size(); ++k) {
            const char32_t c = t.Text[k];
            if (c > 32)
                ++d.Chars[c];
            if (c == U'a' && (t.Style & fsItalic))
                aRight[t.Unit] = t.Edges[k + 1];
            if (c == U'b' && (t.Style & fsItalic) && aRight.count(t.Unit))
                d.Between = QRect(QPoint(aRight[t.Unit] + 1, t.Y + 1), QPoint(t.Edges[k] - 2, t.Y + t.Height - 2));
        }
    }
    std::vector<TSignDraw> out;
    for (auto &kv : byUnit)
        if (kv.second.Chars.count(U'a') && kv.second.Chars.count(U'b'))
            out.push_back(kv.second);
    return out;
}

bool InkIn(const QImage &img, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 140)
                return true;
    return false;
}

} // namespace

TEST(FormulaSigns, EverySignShowsOnThePreviewAsOnPaper)
{
    std::vector<std::string> doc;
    for (const char *s : kSigns)
        doc.push_back(std::string("[s]a") + s + "b[/s]");
    // The smallest size in each font, where signs drawn on the screen have the fewest pixels.
    for (int font : {0, 1, 2}) {
        TScriptedDialogsGuard dialogs;
        TGeneratorState state;
        TSpecSetParams params;
        params.rgFont = font;
        params.rgSize = 2;
        IGeneratorHost host;
        ASSERT_TRUE(LayoutDocument(state, Doc(doc), params, host));
        std::vector<TTracedText> screenItems, paperItems;
        {
            pagecheck::TTextRecorder rec;
            ASSERT_EQ(DrawPreview(state, "1", params, host), TGenerateResult::Shown);
            screenItems = rec.Items;
        }
        QImage page;
        {
            pagecheck::TTextRecorder rec;
            ASSERT_EQ(pagecheck::RenderIntoKeptPages(state, params, {1},
                                  [&](int, const QImage &img) {
                                      page = img;
                                      return true;
                                  }),
                      TRenderResult::Ok);
            paperItems = rec.Items;
        }
        const std::vector<TSignDraw> screen = Signs(screenItems), paper = Signs(paperItems);
        ASSERT_EQ(screen.size(), std::size(kSigns)) << font;
        ASSERT_EQ(paper.size(), std::size(kSigns)) << font;
        for (size_t k = 0; k < std::size(kSigns); ++k) {
            const std::string what = std::string(kSigns[k]) + " font " + std::to_string(font);
            EXPECT_TRUE(InkIn(state.PreviewImages[0], screen[k].Between)) << what;
            EXPECT_TRUE(InkIn(page, paper[k].Between)) << what;
            EXPECT_EQ(screen[k].Chars, paper[k].Chars) << what;
        }
    }
}
