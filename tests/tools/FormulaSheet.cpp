// Contact sheets of formulas for looking at by eye: every line of a formula file (UTF-8, one
// formula a line) built and drawn at 12 points, at printer and at screen resolution, each on a
// cell with its box outlined in light blue and its text below it.
//   formula_sheet <formulas.txt> <output folder> [formulas per sheet]
// writes <output folder>/sheet_<dpi>_<n>.png (and a copy of each screen sheet four times as large).
#include "formula/ExprMake.h"
#include "platform/QtCanvas.h"
#include "../formula/ExprImages.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Cell {
    std::string text; // 1251
    PExpr expr;       // null when the text does not build
    int w = 0, h = 0;
};

bool Sheet(std::vector<Cell> &cells, int dpi, const std::string &path)
{
    const int em = dpi / 6, pad = em / 2, caption = em / 2;
    QImage probe = scx_test::WhiteImage(8, 8, dpi);
    int cw = 0, ch = 0;
    {
        TQtCanvas c(&probe, dpi);
        for (Cell &cell : cells) {
            if (!cell.expr)
                continue;
            cell.expr->SetCanvas(&c);
            cell.expr->SetFontSize(12);
            cell.w = cell.expr->GetWidth();
            cell.h = cell.expr->GetHeight();
            cell.expr->SetCanvas(nullptr);
            cw = std::max(cw, cell.w);
            ch = std::max(ch, cell.h);
        }
    }
    cw = std::max(cw + 2 * pad, 8 * em);
    ch += 2 * pad + caption;
    const int cols = 4, rows = (int(cells.size()) + cols - 1) / cols;
    QImage img = scx_test::WhiteImage(cols * cw, rows * ch, dpi);
    TQtCanvas c(&img, dpi);
    for (size_t i = 0; i < cells.size(); ++i) {
        Cell &cell = cells[i];
        const int x0 = int(i % cols) * cw, y0 = int(i / cols) * ch;
        c.Pen.Color = RGB(220, 220, 220);
        c.Brush.Style = TBrushStyle::bsClear;
        c.Rectangle(x0, y0, x0 + cw, y0 + ch);
        c.Font.Name = "Arial";
        c.Font.Height = -std::max(caption * 2 / 3, 6);
        c.Font.Style = 0;
        c.Font.Color = RGB(90, 90, 90);
        c.SetBkMode(TBkMode::Transparent);
        c.TextOut(x0 + pad / 2, y0 + ch - caption, cell.text);
        if (!cell.expr) {
            c.Font.Color = clRed;
            c.TextOut(x0 + pad, y0 + pad, "(error)");
            continue;
        }
        const int x = x0 + pad, y = y0 + pad;
        c.Pen.Color = RGB(170, 200, 255);
        c.Rectangle(x - 1, y - 1, x + cell.w + 1, y + cell.h + 1);
        cell.expr->SetCanvas(&c);
        cell.expr->SetFontSize(12);
        cell.expr->Draw(x, y, 0, 0);
        cell.expr->SetCanvas(nullptr);
    }
    if (!img.save(QString::fromStdString(path + ".png")))
        return false;
    // Screen pixels are small to judge: a copy four times as large, pixel for pixel.
    return dpi > 150 || img.scaled(img.size() * 4).save(QString::fromStdString(path + "_x4.png"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: formula_sheet <formulas.txt> <output folder> [per sheet]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            texts.push_back(Ansi(line));
    }
    const size_t perSheet = argc > 3 ? size_t(std::max(1, std::atoi(argv[3]))) : 24;
    const std::string out = argv[2];
    int failed = 0;
    for (int dpi : {600, 96}) {
        for (size_t from = 0, n = 1; from < texts.size(); from += perSheet, ++n) {
            std::vector<Cell> cells;
            for (size_t i = from; i < std::min(texts.size(), from + perSheet); ++i) {
                Cell cell;
                cell.text = texts[i];
                try {
                    cell.expr = BuildExpr(texts[i]);
                } catch (const std::exception &) {
                }
                cells.push_back(std::move(cell));
            }
            const std::string path = out + "/sheet_" + std::to_string(dpi) + "_" + std::to_string(n);
            if (!Sheet(cells, dpi, path)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                ++failed;
            }
        }
    }
    return failed ? 1 : 0;
}
