// Pictures and drawing objects: layout, preview pixels and 600-dpi page pixels.
#include "GeneratorTestUtil.h"
#include "PageChecks.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPicture.h"
#include "generator/Ufunc5sRender.h"
#include "gif/GIFImage.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/RecordingCanvas.h"

#include "../common/ReadCost.h"
#include "../common/ToolRunner.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

QRgb Px(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// A picture of 8 x 4 blocks of 5 x 5 pixels, every block its own colour.
QImage Blocks()
{
    QImage img(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            int b = (y / 5) * 8 + x / 5;
            img.setPixel(x, y, qRgb((b * 37) % 256, (b * 91 + 40) % 256, (b * 53 + 90) % 256));
        }
    return img;
}

// The program folder <tmp>/prog/bin/ with pictures in bin/pics and in <tmp>/shared.
class Pictures : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Bin, Pics, Shared;
    void SetUp() override
    {
        QDir(Dir.path()).mkpath("prog/bin/pics");
        QDir(Dir.path()).mkpath("shared");
        Bin = Dir.path().toStdString() + "/prog/bin/";
        Pics = Bin + "pics/";
        Shared = Dir.path().toStdString() + "/shared/";
        SetProgramFolder(FromLocalFileName(QString::fromStdString(Bin)));
        TGIFImage gif;
        gif.Add(Blocks());
        gif.SaveToFile(FromLocalFileName(QString::fromStdString(Pics + "Blocks.gif")));
        ASSERT_TRUE(Blocks().save(QString::fromStdString(Pics + "blocks.png")));
        ASSERT_TRUE(Blocks().scaled(400, 200).save(QString::fromStdString(Pics + "blocks.jpg"), "JPEG", 95));
        ASSERT_TRUE(Blocks().save(QString::fromStdString(Shared + "up.png")));
        QFile f(QString::fromStdString(Pics + "broken.gif"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("GIF89a\x01");
        f.close();
        QFile e(QString::fromStdString(Pics + "drawing.emf"));
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        e.write("not decodable here");
    }
    void TearDown() override { SetProgramFolder(""); }
    // The GIF as an outside decoder reads it (its colours are those of the GIF's palette).
    QImage Decoded()
    {
        const std::string rgb = Dir.path().toStdString() + "/blocks.rgb";
        RunTool("gif2rgb -1 -o '" + rgb + "' '" + Pics + "Blocks.gif' 2>&1", "");
        QFile f(QString::fromStdString(rgb));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray raw = f.readAll();
        if (raw.size() != 40 * 20 * 3)
            return {};
        QImage img(40, 20, QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                const char *p = raw.constData() + (y * 40 + x) * 3;
                img.setPixel(x, y, qRgb(uchar(p[0]), uchar(p[1]), uchar(p[2])));
            }
        return img;
    }
};

} // namespace

TEST(PictureSizes, ScreenAndPrinterPixels)
{
    struct Case {
        const char *Line;
        int OwnW, OwnH;
        double Sx, Sy;
        int W, H, Hb, Vb, BoxW, BoxH;
    } cases[] = {
        {"[g](src=\"a.gif\" width=\"50%\")", 200, 100, 1, 1, 100, 100, 0, 0, 100, 100},
        {"[g](src=\"a.gif\" width=\"50%\")", 200, 100, 6.0, 5.9, 600, 590, 0, 0, 600, 590},
        {"[g](src=\"a.gif\" height=\"33%\")", 100, 100, 1, 1, 100, 33, 0, 0, 100, 33},
        {"[g](src=\"a.gif\" height=\"33%\")", 100, 100, 6.0, 5.9, 600, 194, 0, 0, 600, 194},
        {"[g](src=\"a.gif\" width=\"30\" height=\"\" hspace=\"3\" vspace=\"1\" border=\"2\")", 10, 8, 1, 1, 30, 8, 5,
         3, 40, 14},
        {"[g](src=\"a.gif\" width=\"30\" hspace=\"3\" vspace=\"1\" border=\"2\")", 10, 8, 6.0, 5.9, 180, 47, 30, 17,
         240, 82},
        {"[g](src=\"a.gif\" width=\"x\" height=\"0\" align=\"middle\")", 12, 7, 1, 1, 12, 7, 0, 0, 12, 7},
    };
    for (const Case &c : cases) {
        TPictureSize s = PictureSize(ReadPictureAttrs(c.Line), c.OwnW, c.OwnH, c.Sx, c.Sy);
        EXPECT_EQ((std::vector<int>{s.w, s.h, s.hb, s.vb, s.BoxW, s.BoxH}),
                  (std::vector<int>{c.W, c.H, c.Hb, c.Vb, c.BoxW, c.BoxH}))
            << c.Line << " x" << c.Sx;
    }
    TPictureAttrs a = ReadPictureAttrs("[g](title=\"a b[br]c\" src=\"x y.gif\" align=\"line\" offtitsz=\"-2\")");
    EXPECT_EQ(a.Title, "a b[br]c");
    EXPECT_EQ(a.Src, "x y.gif");
    EXPECT_EQ(a.Align, "line");
    EXPECT_EQ(TitleSize(10, a), 8);
    EXPECT_EQ(TitleSize(1, a), 1); // never 0 or below
}

namespace {

// A 30 x 8 picture with 5 pixels of room on each side.
TPictureAttrs SmallPicture(const char *align)
{
    return ReadPictureAttrs(std::string("[g](src=\"a.gif\" width=\"30\" height=\"8\" hspace=\"5\" align=\"") + align +
                            "\")");
}

} // namespace

// A title wider than its box starts at the picture's left edge: the room the picture takes (the
// text beside it, the next picture of a row) reaches past the title; a picture on the right keeps
// its box, its title running away from the text.
TEST(PictureZone, AWideTitleTakesItsRoom)
{
    struct Case {
        const char *Align;
        int TitleW;
        int ZoneWidth, SecondLeft; // SecondLeft: a second "line" picture's left edge, or -1
    } cases[] = {
        {"left", 0, 40 + 10, -1},       // box 40 = picture 30 + 2 x 5
        {"left", 35, 40 + 10, -1},      // within the box
        {"left", 70, 5 + 70 + 10, -1},  // from the picture's left edge
        {"right", 70, 5 + 70 + 10, -1}, // it starts further left, inside the text's edge
        {"line", 0, 40 + 10, 100 + 40 + 10 + 5},
        {"line", 70, 5 + 70 + 10, 100 + 75 + 10 + 5},
    };
    for (const Case &c : cases) {
        const TPictureAttrs a = SmallPicture(c.Align);
        TPictureSize s = PictureSize(a, 10, 8, 1, 1);
        s.TitleW = c.TitleW;
        TPictureZone zone;
        PlacePicture(zone, a, s, 30, TPictureNeighbour::None, 0, 0, 800, 100, 10);
        EXPECT_EQ(zone.Width, c.ZoneWidth) << c.Align << " " << c.TitleW;
        if (c.SecondLeft >= 0) {
            TPictureSize next = s;
            next.TitleW = 0;
            TPicturePlace p = PlacePicture(zone, a, next, 30, TPictureNeighbour::Joins, 1, 0, 800, 100, 10);
            EXPECT_EQ(p.Rect.Left, c.SecondLeft) << c.Align << " " << c.TitleW;
        }
    }
}

// Pictures set one after another against the same side stand beside each other in the row (left
// of each other on the right), or in the row below when the text's width has no room; the text
// beside them keeps clear of all.
TEST(PictureZone, PicturesOfOneSideStandBesideEachOther)
{
    struct Case {
        const char *Align;
        int TitleW;
        int SecondLeft, SecondTop, ZoneWidth;
    } cases[] = {
        // text from 100 to 700, gap 10, boxes 40 wide (picture 30 + 2 x 5), 30 high
        {"left", 0, 100 + 40 + 10 + 5, 0, 40 + 10 + 40 + 10},
        {"right", 0, 700 - 40 - 10 - 5 - 30, 0, 40 + 10 + 40 + 10},
        {"left", 300, 105, 30, 5 + 300 + 10},  // two 305-pixel boxes: the second goes below
        {"right", 300, 700 - 5 - 30, 30, 5 + 300 + 10},
    };
    for (const Case &c : cases) {
        const TPictureAttrs a = SmallPicture(c.Align);
        TPictureSize s = PictureSize(a, 10, 8, 1, 1);
        s.TitleW = c.TitleW;
        TPictureZone zone;
        const TPicturePlace first = PlacePicture(zone, a, s, 30, TPictureNeighbour::None, 0, 0, 800, 100, 10);
        const TPicturePlace p = PlacePicture(zone, a, s, 30, TPictureNeighbour::Joins, 1, 0, 800, 100, 10);
        EXPECT_EQ(p.Rect.Left, c.SecondLeft) << c.Align << " " << c.TitleW;
        EXPECT_EQ(p.Rect.Top, c.SecondTop) << c.Align << " " << c.TitleW;
        EXPECT_EQ(zone.Width, c.ZoneWidth) << c.Align << " " << c.TitleW;
        EXPECT_EQ(p.Taken, c.SecondTop + 30) << c.Align << " " << c.TitleW;
        EXPECT_EQ(first.Rect.Top, 0);
    }
}

// Pictures joining a row go right of its boxes, between those on the left and those on the
// right; one the text's width has no room for there starts the row below, at the left edge (on
// the right, the right edge).
TEST(PictureZone, APictureTheRowHasNoRoomForStartsTheRowBelow)
{
    struct Pic {
        const char *Align;
        int BoxW; // picture + 2 x 5 hspace
        int Left, Top;
        bool Below;
    };
    struct Case {
        const char *What;
        std::vector<Pic> Row;
    } cases[] = {
        // text from 100 to 700, gap 10, boxes 30 high
        {"three of 250", {{"line", 250, 105, 0, false}, {"line", 250, 365, 0, false}, {"line", 250, 105, 30, true}}},
        {"two filling the width", {{"line", 295, 105, 0, false}, {"line", 295, 410, 0, false}}},
        {"one past the width", {{"line", 295, 105, 0, false}, {"line", 296, 105, 30, true}}},
        {"a wide one, then a small one",
         {{"line", 650, 105, 0, false}, {"line", 40, 105, 30, true}, {"line", 40, 155, 30, false}}},
        {"five in two rows",
         {{"line", 200, 105, 0, false}, {"line", 150, 315, 0, false}, {"line", 200, 475, 0, false},
          {"line", 150, 105, 30, true}, {"line", 100, 265, 30, false}}},
        {"beside a picture on the right", {{"right", 200, 505, 0, false}, {"line", 380, 105, 0, false}}},
        {"no room beside one on the right", {{"right", 200, 505, 0, false}, {"line", 400, 105, 30, true}}},
        {"a right one after a full row", {{"line", 400, 105, 0, false}, {"right", 200, 505, 30, true}}},
        {"a left one after a full row", {{"line", 400, 105, 0, false}, {"left", 200, 105, 30, true}}},
    };
    for (const Case &c : cases) {
        TPictureZone zone;
        for (size_t k = 0; k < c.Row.size(); ++k) {
            const Pic &q = c.Row[k];
            const TPictureAttrs a = ReadPictureAttrs("[g](src=\"a.gif\" width=\"" + std::to_string(q.BoxW - 10) +
                                                     "\" height=\"8\" hspace=\"5\" align=\"" + q.Align + "\")");
            const TPictureSize s = PictureSize(a, 10, 8, 1, 1);
            const TPicturePlace p = PlacePicture(zone, a, s, 30, k ? TPictureNeighbour::Joins : TPictureNeighbour::None,
                                                 int(k), 0, 800, 100, 10);
            EXPECT_EQ(p.Rect.Left, q.Left) << c.What << ", picture " << k + 1;
            EXPECT_EQ(p.Rect.Top, q.Top) << c.What << ", picture " << k + 1;
            EXPECT_EQ(p.Below, q.Below) << c.What << ", picture " << k + 1;
            EXPECT_EQ(p.Taken, q.Top + 30) << c.What << ", picture " << k + 1;
        }
    }
}

// Where the layout starts a row below, the preview and the page do too, though the preview's
// rounded sizes would leave room: two pictures of 335 and 336 screen pixels and the gap fill
// the preview's 693-pixel text, while on paper they take 4160 of 4157 pixels.
TEST_F(Pictures, ARowGoesOnBelowAlikeOnEveryDevice)
{
    TLaidOut a({"Текст", "[g](src=\"pics\\Blocks.gif\" align=\"line\" width=\"335\" height=\"20\")",
                "[g](src=\"pics\\Blocks.gif\" align=\"line\" width=\"336\" height=\"20\")", "После"});
    ASSERT_TRUE(a.Ok);
    EXPECT_TRUE(a.Messages().empty());
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const QRgb first = Decoded().pixel(0, 0) & 0xFFFFFF;
    const int L = int(Round(402 / 6.0)), gap = int(Round(L / 3.0));
    // The row's top, below the line of text: the first picture's top.
    auto topOf = [&](const QImage &img, int x) {
        for (int y = 0; y < img.height(); ++y)
            if (Px(img, x, y) == first)
                return y;
        return -1;
    };
    const int st = topOf(scr, L + 1), pt = topOf(pages[0], 402 + 1);
    ASSERT_GT(st, 0);
    ASSERT_GT(pt, 0);
    // The second picture under the first at the left margin, nothing right of the first.
    EXPECT_EQ(Px(scr, L + 1, st + 20 + 1), first);
    EXPECT_NE(Px(scr, L + 335 + gap + 1, st + 1), first);
    EXPECT_EQ(Px(pages[0], 402 + 1, pt + 118 + 1), first);
    EXPECT_EQ(Px(pages[0], 402 + 2010 + 134 + 1, pt + 1), 0xFFFFFFu);
}

TEST_F(Pictures, FileNamesAreRelativeToTheProgramFolder)
{
    const std::string base = Dir.path().toStdString();
    struct Case {
        std::string Src, Local;
    } cases[] = {
        {"pics\\Blocks.gif", Pics + "Blocks.gif"},
        {"pics/Blocks.gif", Pics + "Blocks.gif"},
        {"PICS\\blocks.GIF", Pics + "Blocks.gif"},           // wrong case found on disk
        {"..\\..\\shared/up.png", Shared + "up.png"},        // two folders up, "/" turned
        {"..\\..\\..\\" + base.substr(base.rfind('/') + 1) + "\\shared\\up.png", Shared + "up.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnsiToUtf8(PictureFileName(Ansi(c.Src))), c.Local) << c.Src;
    SetDriveRoot('C', FromLocalFileName(QString::fromStdString(base)));
    EXPECT_EQ(AnsiToUtf8(PictureFileName("C:\\shared\\up.png")), Shared + "up.png");
    SetDriveRoot('C', "");
}

TEST_F(Pictures, ErrorsStopTheLayoutWithTheirMessage)
{
    struct Case {
        std::string Line, Message;
    } cases[] = {
        {"[g](src=\"pics\\Blocks.gif\" width=\"ab\")", "Ошибка в параметре тега:\r\n[g](src=\"pics\\Blocks.gif\" width=\"ab\")"},
        {"[g](src=\"pics\\none.gif\")", "Нет файла Картинки\r\n" + Pics + "none.gif"},
        // Something there that is no file: what it is.
        {"[g](src=\"pics\\folder.png\")", "Файл Картинки не читается\r\n" + Pics + "folder.png\r\nэто папка, а не файл"},
        {"[g](src=\"pics\\pipe.png\")",
         "Файл Картинки не читается\r\n" + Pics + "pipe.png\r\nэто именованный канал, а не файл"},
        // A file that is there but gives no picture: the reason.
        {"[g](src=\"pics\\drawing.emf\")",
         "Файл Картинки не читается\r\n" + Pics + "drawing.emf\r\nметафайлы не читаются"},
        {"[g](src=\"pics\\broken.gif\")",
         "Файл Картинки не читается\r\n" + Pics + "broken.gif\r\nфайл поврежден или его формат не распознан"},
        {"[g](src=\"pics\\empty.gif\")", "Файл Картинки не читается\r\n" + Pics + "empty.gif\r\nв файле нет изображения"},
        // A frame of extensions only; a frame descriptor with no data after it.
        {"[g](src=\"pics\\control.gif\")",
         "Файл Картинки не читается\r\n" + Pics + "control.gif\r\nв файле нет изображения"},
        {"[g](src=\"pics\\nodata.gif\")", "Файл Картинки не читается\r\n" + Pics + "nodata.gif\r\nв файле нет изображения"},
        {"[g](src=\"pics\\broken.jpg\")",
         "Файл Картинки не читается\r\n" + Pics + "broken.jpg\r\nфайл поврежден или его формат не распознан"},
        {"[g](src=\"pics\\broken.bmp\")",
         "Файл Картинки не читается\r\n" + Pics + "broken.bmp\r\nфайл поврежден или его формат не распознан"},
        {"[g](src=\"pics\\huge.png\")",
         "Файл Картинки не читается\r\n" + Pics + "huge.png\r\nразмер 30000 x 20000 точек больше допустимого"},
        {"[g](src=\"pics\\Blocks.gif\" title=\"[r](bad\")", "Ошибка в параметре тега:\r\n"},
    };
    auto write = [&](const std::string &name, const QByteArray &bytes) {
        QFile f(QString::fromStdString(Pics + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A GIF with a screen and no image; a JPEG and a BMP cut after their headers.
    write("empty.gif", QByteArray("GIF89a\x04\x00\x04\x00\x00\x00\x00\x3B", 14));
    const QByteArray screen("GIF89a\x04\x00\x04\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 19);
    write("control.gif", screen + QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8));
    write("nodata.gif", screen + QByteArray("\x2C\x00\x00\x00\x00\x04\x00\x04\x00\x00", 10));
    QFile jpg(QString::fromStdString(Pics + "blocks.jpg"));
    ASSERT_TRUE(jpg.open(QIODevice::ReadOnly));
    write("broken.jpg", jpg.read(200));
    QByteArray bmp;
    QBuffer bb(&bmp);
    bb.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Blocks().save(&bb, "BMP"));
    write("broken.bmp", bmp.left(20));
    // A PNG whose header declares 30000 x 20000 pixels.
    QByteArray png;
    QBuffer pb(&png);
    pb.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Blocks().save(&pb, "PNG"));
    auto be32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = char(v >> (24 - 8 * k));
    };
    be32(16, 30000);
    be32(20, 20000);
    be32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17)));
    write("huge.png", png);
    QDir(QString::fromStdString(Pics)).mkpath("folder.png");
    ASSERT_EQ(::mkfifo((Pics + "pipe.png").c_str(), 0600), 0);
    for (const Case &c : cases) {
        TLaidOut a({"Текст", c.Line, "После"});
        EXPECT_FALSE(a.Ok) << c.Line;
        auto m = a.Messages();
        ASSERT_FALSE(m.empty()) << c.Line;
        EXPECT_EQ(m[0].substr(0, c.Message.size()), c.Message) << c.Line;
    }
}

TEST_F(Pictures, GifCutShortDrawsWhatDecodesAndIsNamed)
{
    QFile whole(QString::fromStdString(Pics + "Blocks.gif"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray blocks = whole.readAll();
    auto write = [&](const std::string &name, const QByteArray &bytes) {
        QFile f(QString::fromStdString(Pics + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A 4 x 4 picture of two colours: its image data is bytes 29 to 41 (code size, one
    // sub-block of 10 bytes, terminator), the trailer byte 42.
    const QByteArray small("GIF89a\x04\x00\x04\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00"
                           "\x2C\x00\x00\x00\x00\x04\x00\x04\x00\x00"
                           "\x02\x0A\x44\x88\x30\x60\x40\x84\x08\x03\x06\x05\x00\x3B",
                           43);
    for (int cut : {36, 38, 40})
        write("small" + std::to_string(cut) + ".gif", small.left(cut));
    write("half.gif", blocks.left(blocks.size() - 20)); // the data's last 18 bytes are lost
    // Cut at 40, only the end code is lost: every pixel is there, and nothing is told.
    for (const std::string name : {"small36.gif", "small38.gif", "small40.gif", "half.gif"}) {
        TLaidOut a({"[g](src=\"pics\\" + name + "\")", "После"});
        ASSERT_TRUE(a.Ok) << name;
        EXPECT_EQ(a.Messages(), name == "small40.gif" ? V{}
                                                      : V{"Файл Картинки поврежден\r\n" + Pics + name +
                                                          "\r\nизображение в файле оборвано: выводится его прочитанная часть"});
    }
    // What decodes is drawn: the top rows as an outside decoder reads the whole file, the rest
    // in the first colour of the palette (the fill the decoder leaves).
    TLaidOut a({"[g](src=\"pics\\half.gif\")", "После"});
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const QImage src = Decoded();
    ASSERT_FALSE(src.isNull()) << "gif2rgb output missing";
    const int sx = int(Round((827 - 40) / 2.0)), sy = int(Round(496 / 5.9));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(Px(scr, sx + x, sy + y), src.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    EXPECT_NE(Px(scr, sx + 39, sy + 19), src.pixel(39, 19) & 0xFFFFFF);
    // The global colour table, else the frame's own after its descriptor.
    const int table = (uchar(blocks[10]) & 0x80) ? 13 : 13 + 10;
    const QRgb first = qRgb(uchar(blocks[table]), uchar(blocks[table + 1]), uchar(blocks[table + 2]));
    EXPECT_EQ(Px(scr, sx + 39, sy + 19), first & 0xFFFFFF);
    EXPECT_EQ(a.Messages().size(), 1u); // the preview does not tell it again
}

TEST_F(Pictures, FilesTooLargeAreRefusedUnread)
{
    // A valid picture followed by 1.5 GB of padding (sparse: no disk, no time to write).
    for (const char *name : {"Blocks.gif", "blocks.jpg", "blocks.png"})
        ASSERT_TRUE(QFile::copy(QString::fromStdString(Pics + name), QString::fromStdString(Pics + "padded-" + name)));
    for (const std::string name : {"padded-Blocks.gif", "padded-blocks.jpg", "padded-blocks.png"}) {
        SCOPED_TRACE(name);
        QFile f(QString::fromStdString(Pics + name));
        ASSERT_TRUE(f.resize(int64_t(3) << 29));
        std::unique_ptr<TLaidOut> a;
        const TReadCost cost = ReadCostOf([&] { a = std::make_unique<TLaidOut>(V{"[g](src=\"pics\\" + name + "\")"}); });
        EXPECT_FALSE(a->Ok);
        ASSERT_FALSE(a->Messages().empty());
        EXPECT_EQ(a->Messages()[0], "Файл Картинки не читается\r\n" + Pics + name +
                                        "\r\nразмер файла 1536 МБ больше допустимого (128 МБ)");
        EXPECT_LT(cost.Read, 4 << 20);
        EXPECT_LT(cost.PeakRise, 64 << 20);
    }
    // A logo too large is named and left off the pages unread.
    QFile logo(QString::fromStdString(Bin + "INFILES/logot00.jpg"));
    QDir(QString::fromStdString(Bin)).mkpath("INFILES");
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    ASSERT_TRUE(logo.resize(int64_t(200) << 20));
    logo.close();
    TScriptedDialogsGuard dialogs;
    TGeneratorState state;
    TSpecSetParams params;
    params.cbLogotVisible = params.cbLogot = true;
    IGeneratorHost host;
    ASSERT_TRUE(LayoutDocument(state, Doc({"Текст"}), params, host));
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(dialogs->Messages[0].Text), "Файл логотипа не читается\r\n" + Bin +
                                                         "INFILES/logot00.jpg\r\nразмер файла 200 МБ больше допустимого (128 МБ)");
    const TReadCost cost = ReadCostOf([&] {
        pagecheck::RenderIntoKeptPages(state, params, RenderPageList(state, params), [](int, const QImage &) { return true; });
    });
    EXPECT_LT(cost.Read, 4 << 20);
}

TEST_F(Pictures, CentredGifOnPreviewAndPageMatchesAnOutsideDecoder)
{
    TLaidOut a({"[g](src=\"pics\\Blocks.gif\" width=\"200%\" height=\"200%\")", "После"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const QImage src = Decoded();
    ASSERT_FALSE(src.isNull()) << "gif2rgb output missing";
    // 80 x 40 screen pixels centred on the 827-pixel page, from the top margin (84).
    const int sx = int(Round((827 - 80) / 2.0)), sy = int(Round(496 / 5.9));
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 80; x += 3)
            ASSERT_EQ(Px(scr, sx + x, sy + y), src.pixel(x / 2, y / 2) & 0xFFFFFF) << x << "," << y;
    EXPECT_NE(Px(scr, sx - 1, sy + 5), src.pixel(0, 2) & 0xFFFFFF);

    // The page: 480 x 236 printer pixels, scaled nearest-neighbour.
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const int px = int(Round((4961 - 480) / 2.0)), py = 496, w = 480, h = int(Trunc(40 * 5.9));
    for (int sy2 = 0; sy2 < 20; ++sy2)
        for (int sx2 = 0; sx2 < 40; ++sx2) {
            // The centre of the source pixel's cell on the page.
            int x = px + int((sx2 + 0.5) * w / 40), y = py + int((sy2 + 0.5) * h / 20);
            ASSERT_EQ(Px(pages[0], x, y), src.pixel(sx2, sy2) & 0xFFFFFF) << sx2 << "," << sy2;
        }
    EXPECT_EQ(Px(pages[0], px - 1, py + 10), 0xFFFFFFu);
    EXPECT_EQ(Px(pages[0], px + w, py + 10), 0xFFFFFFu);
    EXPECT_EQ(Px(pages[0], px + 10, py + h), 0xFFFFFFu);
}

TEST_F(Pictures, BorderFillsItsBandLeftRightAndPng)
{
    TLaidOut a({"[g](src=\"pics\\blocks.png\" align=\"left\" border=\"2\")",
                "[g](src=\"pics\\blocks.png\" align=\"right\" hspace=\"4\")", "После"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int L = int(Round(402 / 6.0)), T = int(Round(496 / 5.9));
    const QRgb first = Blocks().pixel(0, 0) & 0xFFFFFF, last = Blocks().pixel(39, 19) & 0xFFFFFF;
    // Left: the picture 2 pixels in from its box; the frame fills those 2 pixels around it and
    // nothing outside the box.
    EXPECT_EQ(Px(scr, L + 2, T + 2), first);
    EXPECT_EQ(Px(scr, L + 2 + 39, T + 2 + 19), last);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Px(scr, L + k, T + 10), 0x000000u) << k;
        EXPECT_EQ(Px(scr, L + 20, T + k), 0x000000u) << k;
        EXPECT_EQ(Px(scr, L + 2 + 40 + k, T + 10), 0x000000u) << k;
        EXPECT_EQ(Px(scr, L + 20, T + 2 + 20 + k), 0x000000u) << k;
    }
    EXPECT_NE(Px(scr, L - 1, T + 10), 0x000000u);
    EXPECT_NE(Px(scr, L + 20, T - 1), 0x000000u);
    EXPECT_NE(Px(scr, L + 44, T + 10), 0x000000u);
    EXPECT_NE(Px(scr, L + 20, T + 2 + 20 + 2), 0x000000u);
    // Right, beside it on the same top: its right edge hspace in from the right margin.
    const int right = 827 - L - 4;
    EXPECT_EQ(Px(scr, right - 1, T + 19), last);
    EXPECT_EQ(Px(scr, right - 40, T), first);
    EXPECT_NE(Px(scr, right, T + 5), last);
    // On the page the same band: 2 x 6.0 pixels wide, Trunc(2 x 5.9) high, around the picture.
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const QImage &pg = pages[0];
    const int bw = 12, bh = 11, pl = 402 + bw, pt = 496 + bh, pw = 240, ph = int(Trunc(20 * 5.9));
    EXPECT_EQ(Px(pg, pl, pt), first);
    for (int k : {1, bw}) {
        EXPECT_EQ(Px(pg, pl - k, pt + 50), 0x000000u) << k;
        EXPECT_EQ(Px(pg, pl + pw - 1 + k, pt + 50), 0x000000u) << k;
    }
    for (int k : {1, bh}) {
        EXPECT_EQ(Px(pg, pl + 100, pt - k), 0x000000u) << k;
        EXPECT_EQ(Px(pg, pl + 100, pt + ph - 1 + k), 0x000000u) << k;
    }
    EXPECT_NE(Px(pg, pl - bw - 1, pt + 50), 0x000000u);
    EXPECT_NE(Px(pg, pl + pw + bw, pt + 50), 0x000000u);
    EXPECT_NE(Px(pg, pl + 100, pt - bh - 1), 0x000000u);
    EXPECT_NE(Px(pg, pl + 100, pt + ph + bh), 0x000000u);
}

// A JPEG goes through the platform's reader: its blocks' colours on the preview and the page.
TEST_F(Pictures, JpegThroughThePlatformReader)
{
    TLaidOut a({"[g](src=\"pics\\blocks.jpg\" align=\"left\" width=\"80\" height=\"40\")", "После"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    for (int b : {0, 9, 31}) { // block centres: 10 x 10 screen pixels a block
        const QRgb want = Blocks().pixel((b % 8) * 5 + 2, (b / 8) * 5 + 2);
        const QRgb s = a.State.PreviewImages[0].pixel(67 + (b % 8) * 10 + 5, 84 + (b / 8) * 10 + 5);
        const QRgb p = pages[0].pixel(402 + (b % 8) * 60 + 30, 496 + int((b / 8) * 59 + 30));
        for (QRgb got : {s, p}) {
            EXPECT_NEAR(qRed(got), qRed(want), 24) << b;
            EXPECT_NEAR(qGreen(got), qGreen(want), 24) << b;
            EXPECT_NEAR(qBlue(got), qBlue(want), 24) << b;
        }
    }
}

TEST_F(Pictures, RowsShareOneTopAndMoveToTheNextPageWhole)
{
    V doc;
    for (int i = 0; i < 60; ++i)
        doc.push_back("Строка " + std::to_string(i));
    for (int k = 0; k < 3; ++k)
        doc.push_back("[g](src=\"pics\\Blocks.gif\" align=\"line\" width=\"20\" height=\"100\" vspace=\"" +
                      std::to_string(k) + "\")");
    doc.push_back("После");
    // Without the row the 60 lines fit one page; the row moves to page 2 as a whole.
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageEnds.size(), 2u);
    EXPECT_EQ(a.State.PageEnds[0], "60");
    ASSERT_EQ(DrawPreview(a.State, "2", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int L = int(Round(402 / 6.0)), T = int(Round(496 / 5.9)), gap = int(Round(L / 3.0));
    const QRgb first = Decoded().pixel(0, 0) & 0xFFFFFF;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Px(scr, L + k * (20 + gap), T + k), first) << k;
    // The page renderer places them alike.
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 2u);
    const int pgap = int(Round(402 / 3.0));
    for (int k = 0; k < 3; ++k) {
        int x = 402 + k * (120 + pgap), y = 496 + int(Trunc(k * 5.9));
        EXPECT_EQ(Px(pages[1], x + 1, y + 1), first) << k;
        EXPECT_EQ(Px(pages[1], x - 2, y + 1), 0xFFFFFFu) << k;
    }
}

TEST_F(Pictures, WhatThePaperCannotHoldIsToldOncePerPicture)
{
    // Each picture keeps its place; one warning per picture names it, its line and what is lost.
    const std::string wide = "[g](src=\"pics\\Blocks.gif\" width=\"900\")";
    const std::string titled = "[g](src=\"pics\\Blocks.gif\" width=\"900\" title=\"Рисунок\")";
    const std::string tall = "[g](src=\"pics\\Blocks.gif\" height=\"1150\" title=\"Рисунок\")";
    const std::string row = "[g](src=\"pics\\Blocks.gif\" align=\"line\" width=\"200\")";
    auto told = [](int line, const std::string &source, const std::string &lost) {
        return "Картинка pics\\Blocks.gif не помещается на листе, строка " + std::to_string(line) + ":\r\n" + source +
               "\r\n(не выводится: " + lost + ")";
    };
    struct Case {
        V Doc;
        V Messages;
        int Pages;
    } cases[] = {
        // 5400 of 4961 pixels, centred: 220 and 219 pixels beyond the edges.
        {{"Текст", wide, "После"}, {told(2, wide, "9 мм слева, 9 мм справа")}, 1},
        {{"Текст", titled, "После"}, {told(2, titled, "9 мм слева, 9 мм справа")}, 1}, // from the text's left
        // A row of five 1200-pixel pictures: three in the text's width, the other two below.
        {{"Текст", row, row, row, row, row, "После"}, {}, 1},
        // Taller than a page: on a page of its own, its bottom and its title past the paper's end.
        {{"Текст", tall, "После"}, {told(2, tall, "11 мм снизу, подпись")}, 3},
        // Wider than the text but on the paper: nothing is lost.
        {{"Текст", "[g](src=\"pics\\Blocks.gif\" width=\"800\")", "После"}, {}, 1},
    };
    for (const Case &c : cases) {
        TLaidOut a(c.Doc);
        ASSERT_TRUE(a.Ok) << c.Doc[1];
        EXPECT_EQ(a.Messages(), c.Messages) << c.Doc[1];
        EXPECT_EQ(int(a.State.PageEnds.size()), c.Pages) << c.Doc[1];
        EXPECT_EQ(AnsiToUtf8(a.State.LayoutLines.back()), "После") << c.Doc[1]; // the rest laid out
        // Shown and printed without a word more.
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        EXPECT_EQ(a.Messages().size(), c.Messages.size()) << c.Doc[1];
    }
}

TEST_F(Pictures, TitleTakesItsLinesAndHalfALine)
{
    TLaidOut plain({"[g](src=\"pics\\Blocks.gif\")", "[o]", "x", "[/o]"});
    TLaidOut titled({"[g](src=\"pics\\Blocks.gif\" title=\"Рисунок 1[br]вторая строка\")", "[o]", "x", "[/o]"});
    ASSERT_TRUE(plain.Ok && titled.Ok);
    ASSERT_EQ(DrawPreview(titled.State, "", titled.Params, titled.Host), TGenerateResult::Shown);
    // The caption starts half a line below the picture, inside the box, on the preview and on
    // the page.
    auto firstInkRow = [](const QImage &img, int x1, int x2, int y1, int y2) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    return y;
        return -1;
    };
    const QImage &scr = titled.State.PreviewImages[0];
    const int sx = int(Round((827 - 40) / 2.0)), sy = int(Round(496 / 5.9));
    int sw = 0, sh = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, sw, sh);
    const int row = firstInkRow(scr, sx, sx + 60, sy + 20, sy + 50);
    EXPECT_GE(row, sy + 20 + 8) << "half of a 15-pixel line";
    EXPECT_LE(row, sy + 20 + 12);
    std::vector<QImage> pages = RenderAll(titled);
    ASSERT_EQ(pages.size(), 1u);
    const int px = int(Round((4961 - 240) / 2.0)), py = 496 + 118;
    const int prow = firstInkRow(pages[0], px, px + 300, py, py + 300);
    EXPECT_GE(prow, py + int(Round(sh / 2.0)));
    EXPECT_LE(prow, py + int(Round(sh / 2.0)) + 30);
    // The box takes both caption lines and the half line: the frame below starts that much lower.
    std::vector<QImage> plainPages = RenderAll(plain);
    ASSERT_EQ(plainPages.size(), 1u);
    EXPECT_EQ(firstInkRow(pages[0], 400, 404, 496, 1500) - firstInkRow(plainPages[0], 400, 404, 496, 1500),
              2 * sh + int(Round(sh / 2.0)));
}

namespace {

// Length of the dark run in row y starting at or after x (up to 40 pixels on).
int DarkRun(const QImage &img, int x, int y)
{
    int start = x;
    while (start < x + 40 && qGray(img.pixel(start, y)) >= 100)
        ++start;
    int end = start;
    while (end < img.width() && qGray(img.pixel(end, y)) < 100)
        ++end;
    return end - start;
}

bool InkIn(const QImage &img, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (qGray(img.pixel(x, y)) < 100)
                return true;
    return false;
}

V Framed(const std::string &open, int lines)
{
    V doc{"Перед", open};
    for (int i = 0; i < lines; ++i)
        doc.push_back("Строка внутри рамки номер " + std::to_string(i));
    doc.push_back("[/o]");
    doc.push_back("После");
    return doc;
}

} // namespace

// The shape as recorded: its kind, box, pen and brush; the canvas's own pen and brush afterwards.
TEST(Objects, ShapeCallsOnARecordingCanvas)
{
    struct Case {
        const char *Line, *Call;
    } cases[] = {
        {"[o]", "Rectangle 10 20 110 70 pen=$000000/12/0 brush=$FFFFFF/1"},
        {"[o](fgtype=\"1\")", "RoundRect 10 20 110 70 25 25 pen=$000000/12/0 brush=$FFFFFF/1"},
        {"[o](fgtype=\"2\" penclr=\"red\" penstl=\"psDash\")", "Ellipse 10 20 110 70 pen=$0000FF/12/1 brush=$FFFFFF/1"},
        {"[o](fgtype=\"3\")", nullptr},
        {"[o](fgtype=\"12345\" penclr=\"pink\")", "Rectangle 10 20 110 70 pen=$000000/12/0 brush=$FFFFFF/1"},
        {"[o](brushstl=\"bsSolid\" brushclr=\"yellow\")", "Rectangle 10 20 110 70 pen=$000000/12/0 brush=$00FFFF/0"},
    };
    for (const Case &c : cases) {
        TRecordingCanvas canvas;
        canvas.Pen = TPen{clBlack, 1, TPenStyle::psSolid};
        canvas.Brush = TBrush{clWhite, TBrushStyle::bsSolid};
        DrawObjectShape(canvas, ReadObjectAttrs(c.Line), 10, 20, 110, 70, 12, 100);
        std::vector<std::string> lines = canvas.Lines();
        if (c.Call) {
            ASSERT_EQ(lines.size(), 1u) << c.Line;
            EXPECT_EQ(lines[0], c.Call) << c.Line;
        } else {
            EXPECT_TRUE(lines.empty()) << c.Line;
        }
        EXPECT_EQ(canvas.Pen.Width, 1) << c.Line;
        EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsSolid) << c.Line;
        EXPECT_EQ(canvas.Brush.Color, clWhite) << c.Line;
    }
}

// The default rectangle, and one moved by a negative "addofline": frame and text move together.
TEST(Objects, DefaultRectangleFramesTheNarrowedText)
{
    int sw = 0, sh = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, sw, sh);
    for (int shift : {0, -5}) { // screen pixels; 6 printer pixels each
        TLaidOut a(Framed(shift ? "[o](addofline=\"" + std::to_string(shift) + "\")" : "[o]", 2));
        ASSERT_TRUE(a.Ok);
        std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), 1u);
        const QImage &pg = pages[0];
        // The frame's left side: a 12-pixel pen (2 screen pixels) inside the box from the left
        // margin, below the first line and above the last.
        const int y = 496 + 92 + 150, left = 402 + 6 * shift;
        EXPECT_NEAR(DarkRun(pg, left - 8, y), 12, 1) << shift;
        EXPECT_FALSE(InkIn(pg, left - 8, y - 40, left - 2, y + 40)) << shift;
        // No ink between the frame and the text, 3 spaces in; the text starts further right.
        EXPECT_FALSE(InkIn(pg, left + 14, y - 40, left + 3 * sw - 2, y + 40)) << shift;
        EXPECT_TRUE(InkIn(pg, left + 3 * sw, y - 60, left + 3 * sw + 60, y + 60)) << shift;
        // The right side: 3 spaces beyond the narrowed text, i.e. at the right margin.
        EXPECT_NEAR(DarkRun(pg, left + 4157 - 20, y), 12, 1) << shift;
        // The preview draws the same frame at screen scale: 2 pixels on the left margin (67).
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage &scr = a.State.PreviewImages[0];
        int x = 40;
        while (x < 100 && qGray(scr.pixel(x, 84 + 15 + 25)) >= 100)
            ++x;
        EXPECT_NEAR(x, 66 + shift, 1) << shift;
        EXPECT_NEAR(DarkRun(scr, x, 84 + 15 + 25), 2, 1) << shift;
    }
}

TEST(Objects, ShapesBrushesAndOddTypes)
{
    TLaidOut rect(Framed("[o]", 3)), nine(Framed("[o](fgtype=\"9\")", 3)), none(Framed("[o](fgtype=\"3\")", 3));
    TLaidOut solid(Framed("[o](brushstl=\"bsSolid\" brushclr=\"red\" penclr=\"blue\")", 3));
    TLaidOut ellipse(Framed("[o](fgtype=\"2\")", 3));
    for (TLaidOut *a : {&rect, &nine, &none, &solid, &ellipse})
        ASSERT_TRUE(a->Ok);
    QImage r = RenderAll(rect)[0], n = RenderAll(nine)[0], z = RenderAll(none)[0], s = RenderAll(solid)[0],
           e = RenderAll(ellipse)[0];
    EXPECT_TRUE(r == n); // an unknown type draws the rectangle
    // Negative top and bottom margins are no numbers of the accepted form: the defaults, in the
    // layout and on the page alike.
    TLaidOut negative(Framed("[o](addoftop=\"-10\" addofbot=\"-3\")", 3));
    ASSERT_TRUE(negative.Ok);
    EXPECT_TRUE(RenderAll(negative)[0] == r);
    const int y = 496 + 92 + 200;
    EXPECT_NEAR(DarkRun(r, 402 - 8, y), 12, 1);
    // Type 3: no shape, but the text is narrowed as inside a rectangle.
    EXPECT_FALSE(InkIn(z, 390, y - 20, 420, y + 20));
    EXPECT_TRUE(r.copy(600, 700, 2000, 200) == z.copy(600, 700, 2000, 200));
    // A solid brush paints over the text inside: red and blue only there.
    EXPECT_EQ(s.pixel(2000, y) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(s.pixel(402, y) & 0xFFFFFF, 0x0000FFu);
    bool black = false;
    for (int yy = y - 60; yy < y + 60; ++yy)
        for (int x = 700; x < 1400; ++x)
            black = black || (s.pixel(x, yy) & 0xFFFFFF) == 0;
    EXPECT_FALSE(black);
    EXPECT_TRUE(InkIn(r, 700, y - 60, 1400, y + 60));
    // The ellipse leaves the text at full width and touches the left margin only halfway down.
    EXPECT_TRUE(InkIn(e, 402, y - 60, 440, y + 60));
}

// Runs of pixels of one colour along a row (dy 0) or a column (dx 0) from (x, y), n steps.
int ColourRuns(const QImage &img, QRgb colour, int x, int y, int dx, int dy, int n)
{
    int runs = 0;
    bool in = false;
    for (int k = 0; k < n; ++k, x += dx, y += dy) {
        const bool hit = (img.pixel(x, y) & 0xFFFFFF) == colour;
        runs += hit && !in;
        in = hit;
    }
    return runs;
}

// The first and last rows from y1 to y2 with a pixel of the colour between x1 and x2, or -1.
std::pair<int, int> ColourBand(const QImage &img, QRgb colour, int x1, int x2, int y1, int y2)
{
    std::pair<int, int> band{-1, -1};
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == colour) {
                if (band.first < 0)
                    band.first = y;
                band.second = y;
                break;
            }
    return band;
}

// The page is drawn at six times the preview's pixels: its hatches and the dashes of a thin
// outline are six times as large, so that paper shows the stripes and dashes the preview shows
// (not a hatch too fine to be seen, nor a solid line); an outline 0 wide is a screen pixel on both.
TEST(Objects, HatchesAndDashesOnPaperAsOnThePreview)
{
    struct Case {
        const char *Attrs;
        QRgb Colour;
        bool Outline; // count the dashes along the top edge, else the stripes of the fill
        bool Rows;    // the fill's stripes along a row, else along a column
    };
    const Case cases[] = {
        {"fgtype=\"1\" penclr=\"green\" brushclr=\"yellow\" brushstl=\"bsHorizontal\"", 0xFFFF00, false, false},
        {"penclr=\"green\" brushclr=\"yellow\" brushstl=\"bsVertical\"", 0xFFFF00, false, true},
        {"fgtype=\"2\" penclr=\"red\" brushclr=\"aqua\" brushstl=\"bsFDiagonal\"", 0x00FFFF, false, true},
        {"penstl=\"psDash\" penclr=\"red\" penwdh=\"1\"", 0xFF0000, true, true},
        {"penstl=\"psDot\" penclr=\"red\" penwdh=\"0\"", 0xFF0000, true, true},
    };
    for (const Case &c : cases) {
        TLaidOut a(Framed(std::string("[o](") + c.Attrs + ")", 3));
        ASSERT_TRUE(a.Ok);
        std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        // Each device: the shape's rows near x = 300 (screen), the row to count along, the count.
        auto count = [&](const QImage &img, int k) {
            const auto band = ColourBand(img, c.Colour, 290 * k, 310 * k, 84 * k, 300 * k);
            EXPECT_GE(band.first, 0) << c.Attrs;
            if (band.first < 0)
                return -1;
            if (!c.Outline && !c.Rows)
                return ColourRuns(img, c.Colour, 300 * k, band.first, 0, 1, band.second - band.first + 1);
            const int y = c.Outline ? band.first + k / 2 : (band.first + band.second) / 2;
            return ColourRuns(img, c.Colour, 200 * k, y, 1, 0, 300 * k);
        };
        const int screen = count(a.State.PreviewImages[0], 1), paper = count(pages[0], 6);
        EXPECT_GE(screen, 3) << c.Attrs;
        EXPECT_NEAR(paper, screen, 1 + screen / 10) << c.Attrs;
    }
}

// A rounded frame around a paragraph as wide as the text: its corners keep clear of the letters
// of the lines it frames, on paper and on the preview, in each font.
TEST(Objects, ARoundedFrameKeepsClearOfItsText)
{
    // A short frame, and a tall one whose corners would round far past the margin.
    const std::string para = "[pp]ВНИМАНИЕ! Перед первым включением внимательно прочитайте это руководство и "
                             "сохраните его на весь срок службы прибора; храните его рядом с гарантийным талоном.[/p]";
    V tall = {"[o](fgtype=\"1\" penclr=\"red\" penwdh=\"2\")"};
    tall.insert(tall.end(), 8, para);
    tall.push_back("[/o]");
    auto red = [](QRgb p) { return qRed(p) > 160 && qGreen(p) < 120 && qBlue(p) < 120; };
    for (const V &doc : {V{"[o](fgtype=\"1\" penclr=\"red\" penwdh=\"2\")", para, "[/o]", "После рамки."}, tall}) {
        for (auto [font, size] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 2}}) {
            TLaidOut a(doc, font, size);
            ASSERT_TRUE(a.Ok);
            for (bool paper : {false, true}) {
                pagecheck::TTextRecorder rec;
                QImage img;
                if (paper) {
                    img = RenderAll(a).at(0);
                } else {
                    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
                    img = a.State.PreviewImages[0];
                }
                const auto lines = pagecheck::LinesOf(rec.Items, paper ? pagecheck::PaperArea(a.State)
                                                                        : pagecheck::ScreenArea(a.State));
                int frameInk = 0, crossed = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x)
                        frameInk += red(img.pixel(x, y));
                // A letter is crossed when the frame's ink lies between the top and the bottom of its own.
                for (const pagecheck::TLine &l : lines)
                    for (const pagecheck::TChar &c : l.Chars) {
                        if (pagecheck::IsBlankChar(c.Ch))
                            continue;
                        const int x1 = std::max(c.X1, 0), x2 = std::min(c.X2, img.width());
                        int top = -1, bottom = -1;
                        for (int y = std::max(c.Top, 0); y < std::min(c.Bottom, img.height()); ++y)
                            for (int x = x1; x < x2; ++x)
                                if (qGray(img.pixel(x, y)) < 100 && !red(img.pixel(x, y))) {
                                    top = top < 0 ? y : top;
                                    bottom = y;
                                    break;
                                }
                        bool hit = false;
                        for (int y = top; top >= 0 && y <= bottom && !hit; ++y)
                            for (int x = x1; x < x2 && !hit; ++x)
                                hit = red(img.pixel(x, y));
                        crossed += hit;
                    }
                EXPECT_GT(frameInk, 0) << font << "/" << size;
                EXPECT_EQ(crossed, 0) << font << "/" << size << (paper ? " on paper" : " on the preview");
            }
        }
    }
}

TEST(Objects, PageEnds)
{
    // An object that does not fit below 55 lines moves whole to the next page.
    V doc;
    for (int i = 0; i < 55; ++i)
        doc.push_back("Строка " + std::to_string(i));
    V framed = Framed("[o]", 12);
    doc.insert(doc.end(), framed.begin() + 1, framed.end());
    TLaidOut moved(doc);
    ASSERT_TRUE(moved.Ok);
    ASSERT_EQ(moved.State.PageEnds.size(), 2u);
    EXPECT_EQ(moved.State.PageEnds[0], "55");
    // So does one whose paragraph is written over many short source lines: they make few lines.
    V joined(doc.begin(), doc.begin() + 55);
    joined.push_back("[o]");
    joined.push_back("[p]Начало");
    joined.insert(joined.end(), 200, "слово");
    for (const char *l : {"конец.[/p]", "[/o]", "После"})
        joined.push_back(l);
    TLaidOut few(joined);
    ASSERT_TRUE(few.Ok);
    ASSERT_EQ(few.State.PageEnds.size(), 2u);
    EXPECT_EQ(few.State.PageEnds[0], "55");
    // An object taller than a page, and one without its closing line: moving them would leave
    // a page empty below the line before them, so they go on over the page end from where they
    // stand, framed and narrowed on every page they cover; so does one of a few long paragraphs.
    int sw = 0, sh = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, sw, sh);
    const int ssw = int(Round(sw / 6.0));
    std::string words;
    for (int i = 0; i < 300; ++i)
        words += "слово" + std::to_string(i % 10) + " ";
    V tall = Framed("[o]", 0);
    tall.insert(tall.begin() + 2, 4, "[p]" + words + "[/p]");
    for (int k = 0; k < 3; ++k) {
        V big = k == 2 ? tall : Framed("[o]", 100);
        if (k == 1)
            big.erase(big.end() - 2);
        TLaidOut a(big);
        ASSERT_TRUE(a.Ok);
        ASSERT_EQ(a.State.PageEnds.size(), 2u) << k;
        EXPECT_GT(StrToIntDef(a.State.PageEnds[0], 0), 50) << k;
        std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), 2u);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        ASSERT_EQ(a.State.PreviewImages.size(), 2u);
        for (int p : {0, 1}) { // below the frame's top on page 1
            EXPECT_NEAR(DarkRun(pages[size_t(p)], 402 - 8, 496 + 1000), 12, 1) << p; // the frame's side
            EXPECT_TRUE(InkIn(pages[size_t(p)], 402 + 3 * sw, 900, 402 + 3 * sw + 200, 1400)) << p;
            EXPECT_FALSE(InkIn(pages[size_t(p)], 402 + 12, 900, 402 + 3 * sw - 10, 1400)) << p; // narrowed
            const QImage &scr = a.State.PreviewImages[size_t(p)];
            EXPECT_TRUE(InkIn(scr, 66, 150, 69, 230)) << p;
            EXPECT_TRUE(InkIn(scr, 67 + 3 * ssw, 150, 67 + 3 * ssw + 30, 230)) << p;
            EXPECT_FALSE(InkIn(scr, 70, 150, 67 + 3 * ssw - 1, 230)) << p;
        }
    }
}

// An object that runs over a page break goes on after it in every pass: after "[pg]" its text is
// laid out at the narrowed width, as in a "[sh](3|3)" block, and framed. A picture inside an
// object that does not fit moves the whole object, as its text lines do.
TEST_F(Pictures, ObjectsAcrossPageBreaks)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "слово" + std::to_string(i) + " ";
    TLaidOut framed({"[o]", "До разрыва", "[pg]", "[p]" + words + "[/p]", "[/o]", "После"}),
        shifted({"До разрыва", "[pg]", "[sh](3|3)", "[p]" + words + "[/p]", "[sh](0)", "После"});
    ASSERT_TRUE(framed.Ok && shifted.Ok);
    V f = framed.Utf8(framed.State.LayoutLines), p = shifted.Utf8(shifted.State.LayoutLines);
    f.erase(std::find(f.begin(), f.end(), "[/o]"));
    p.erase(std::find(p.begin(), p.end(), "[sh](3|3)"));
    p.erase(std::find(p.begin(), p.end(), "[sh](0)"));
    EXPECT_EQ(V(f.begin() + 2, f.end()), V(p.begin() + 1, p.end()));
    std::vector<QImage> fp = RenderAll(framed);
    ASSERT_EQ(fp.size(), 2u);
    EXPECT_NEAR(DarkRun(fp[1], 402 - 8, 496 + 100), 12, 1); // framed from the page's top
    ASSERT_EQ(DrawPreview(framed.State, "2", framed.Params, framed.Host), TGenerateResult::Shown);
    EXPECT_TRUE(InkIn(framed.State.PreviewImages[0], 66, 90, 69, 120));

    V doc;
    for (int i = 0; i < 56; ++i)
        doc.push_back("Строка " + std::to_string(i));
    for (const char *l : {"[o]", "В рамке", "[g](src=\"pics\\Blocks.gif\" height=\"150\")", "[/o]", "После"})
        doc.push_back(l);
    TLaidOut moved(doc);
    ASSERT_TRUE(moved.Ok);
    EXPECT_EQ(moved.Utf8(moved.State.PageEnds), (V{"56", "61"}));
    std::vector<QImage> pages = RenderAll(moved);
    ASSERT_EQ(pages.size(), 2u);
    int sw = 0, sh = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, sw, sh);
    const int top = 496 + 3 * sw; // the frame around the text line and the picture below it
    EXPECT_NEAR(DarkRun(pages[1], 402 - 8, top + 92 + 400), 12, 1);
    EXPECT_EQ(Px(pages[1], int(Round((4961 - 240) / 2.0)) + 1, top + 92 + 1), Decoded().pixel(0, 0) & 0xFFFFFF);
}

// End to end through the driver: the PDF passes qpdf, and the picture sits on the exported page
// where the preview shows it, at paper's scale (6 across and 5.9 down from the text's corner).
TEST_F(Pictures, DriverExportsPicturesAndObjects)
{
    const std::string out = Dir.path().toStdString();
    std::string run = RunDriver(out,
                                "Перед\r\n[g](src=\"pics/Blocks.gif\" width=\"400%\" height=\"400%\" align=\"left\")\r\n"
                                "[o](fgtype=\"1\")\r\nВ рамке\r\n[/o]\r\n",
                                Bin);
    ASSERT_NE(run.find("rc=0"), std::string::npos) << run;
    EXPECT_NE(RunTool("qpdf --check '" + out + "/d.pdf' 2>&1", "").find("No syntax or stream encoding errors"),
              std::string::npos);
    RunTool("pdfimages -png '" + out + "/d.pdf' '" + out + "/img' 2>&1", "");
    QImageReader::setAllocationLimit(1024);
    QImage page(QString::fromStdString(out + "/img-000.png"));
    QImage scr(QString::fromStdString(out + "/pv/page-0001.png"));
    ASSERT_FALSE(page.isNull());
    ASSERT_FALSE(scr.isNull());
    const QImage src = Decoded();
    ASSERT_FALSE(src.isNull());
    // Each block's centre: on the preview at (x, y), on the page at paper's scale, within a
    // pixel of rounding and JPEG's small colour error.
    int ox = -1, oy = -1; // the picture's top-left on the preview
    for (int y = 80; y < 300 && ox < 0; ++y)
        for (int x = 60; x < 300; ++x)
            if ((scr.pixel(x, y) & 0xFFFFFF) == (src.pixel(0, 0) & 0xFFFFFF)) {
                ox = x, oy = y;
                break;
            }
    ASSERT_GE(ox, 0);
    int checked = 0;
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            QRgb want = src.pixel(bx * 5 + 2, by * 5 + 2);
            int sx = ox + bx * 20 + 10, sy = oy + by * 20 + 10;
            ASSERT_EQ(scr.pixel(sx, sy) & 0xFFFFFF, want & 0xFFFFFF);
            QRgb got = page.pixel(int(402 + (sx - 67) * 6.0 + 3), int(496 + (sy - 84) * 5.9 + 3));
            EXPECT_NEAR(qRed(got), qRed(want), 40) << bx << "," << by;
            EXPECT_NEAR(qGreen(got), qGreen(want), 40) << bx << "," << by;
            EXPECT_NEAR(qBlue(got), qBlue(want), 40) << bx << "," << by;
            ++checked;
        }
    EXPECT_EQ(checked, 32);
}

TEST_F(Pictures, TextFlowsBesideALeftPictureAndGoesOnBelowIt)
{
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "слово" + std::to_string(i) + " ";
    TLaidOut a({"[g](src=\"pics\\blocks.png\" align=\"left\" width=\"100\" height=\"30\")", "Первая строка " + words,
                "последняя[/p]", "[p]Следующий абзац[/p]"});
    ASSERT_TRUE(a.Ok);
    auto lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 3u);
    // The box is 600 printer pixels wide, the gap 134: the first line beside it carries the width.
    EXPECT_EQ(lines[1].substr(0, 12), "[pf](3423)П") << lines[1];
    const int pictureBottom = 496 + int(Trunc(30 * 5.9));
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const QImage &pg = pages[0];
    EXPECT_TRUE(InkIn(pg, 402 + 734, 496, 402 + 734 + 60, 496 + 100));      // first line beside it
    EXPECT_FALSE(InkIn(pg, 402 + 600 + 4, 496, 402 + 734 - 2, pictureBottom)); // the gap stays clear
    EXPECT_TRUE(InkIn(pg, 402, pictureBottom + 10, 402 + 100, pictureBottom + 400)); // full width below
    EXPECT_TRUE(a.State.LinkTargets.empty());
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int L = 67, T = 84;
    EXPECT_TRUE(InkIn(scr, L + 122, T, L + 140, T + 16));
    EXPECT_FALSE(InkIn(scr, L + 101, T, L + 121, T + 30));
    EXPECT_TRUE(InkIn(scr, L, T + 32, L + 20, T + 80));
    if (getenv("SCX_DUMP"))
        scr.copy(0, 0, 827, 300).save("/tmp/pic_beside.png");
}

// A bookmark line between a picture and its text: the text still flows beside the picture, and the
// bookmark marks its top.
TEST_F(Pictures, BookmarkLineBeforeTheTextBeside)
{
    TLaidOut a({"Перед", "[g](src=\"pics\\blocks.png\" align=\"right\" width=\"100\" height=\"30\")",
                "[m](here)", "Текст рядом с картинкой[/p]", "[p]Дальше"});
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "[pf](3423)Текст рядом с картинкой[/p]");
    EXPECT_EQ(a.Utf8(a.State.BookmarkRecs), (V{"here%588%1"}));
}

TEST_F(Pictures, LinksBesideAPictureAndBelowItAreRegisteredOnce)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "слово" + std::to_string(i) + " ";
    TLaidOut a({"[g](src=\"pics\\blocks.png\" align=\"right\" width=\"100\" height=\"30\")",
                "Видно [r](bmark:one,\"первая\") " + words + " [r](7,\"вторая\") конец[/p]"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LinkTargets), (V{"bmark:one", "7"}));
    EXPECT_EQ(a.State.LinkLefts.size(), 2u);
    std::string all;
    for (const std::string &l : a.Utf8(a.State.LayoutLines))
        all += l + "\n";
    EXPECT_NE(all.find("[r](0,\"первая\")"), std::string::npos) << all;
    EXPECT_NE(all.find("[r](1,\"вторая\")"), std::string::npos) << all;
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_FALSE(a.State.LinkLefts[0].empty());
    EXPECT_FALSE(a.State.LinkLefts[1].empty());
}

TEST_F(Pictures, SizeLineBetweenPictureAndTextSizesTheTextBeside)
{
    auto lowestInk = [](const QImage &img, int x1, int x2, int y1, int y2) {
        int low = -1;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    low = y;
        return low;
    };
    const std::string pic = "[g](src=\"pics\\blocks.png\" align=\"left\" width=\"100\" height=\"30\")";
    TLaidOut plain({pic, "Жжж жжж", "[p]Дальше[/p]"}), big({pic, "[sz](6)", "Жжж жжж", "[p]Дальше[/p]"});
    ASSERT_TRUE(plain.Ok && big.Ok);
    EXPECT_EQ(big.Utf8(big.State.LayoutLines)[1], "[sz](6)");
    EXPECT_EQ(big.Utf8(big.State.LayoutLines)[2].substr(0, 9), "[pf](3423");
    QImage a = RenderAll(plain)[0], b = RenderAll(big)[0];
    int la = lowestInk(a, 1136, 1800, 496, 496 + 170), lb = lowestInk(b, 1136, 1800, 496, 496 + 170);
    ASSERT_GT(la, 0);
    EXPECT_GT(lb, la + 20);
    ASSERT_EQ(DrawPreview(big.State, "", big.Params, big.Host), TGenerateResult::Shown);
    ASSERT_EQ(DrawPreview(plain.State, "", plain.Params, plain.Host), TGenerateResult::Shown);
    EXPECT_GT(lowestInk(big.State.PreviewImages[0], 190, 300, 84, 112),
              lowestInk(plain.State.PreviewImages[0], 190, 300, 84, 112) + 2);
}

TEST_F(Pictures, TitleLinksGetTheirRectangles)
{
    TLaidOut a({"[g](src=\"pics\\Blocks.gif\" title=\"Рисунок[br]см. [r](7,\"страницу\")\")", "После"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    EXPECT_EQ(a.Utf8(a.State.LinkTargets), (V{"7"}));
    EXPECT_NE(a.Utf8(a.State.LayoutLines)[0].find("[r](0,\"страницу\")"), std::string::npos);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.LinkTops.size(), 1u);
    // Below the picture (84 + 20) and the first caption line.
    EXPECT_GT(StrToIntDef(a.State.LinkTops[0], 0), 84 + 20 + 5);
    EXPECT_GT(StrToIntDef(a.State.LinkRights[0], 0), StrToIntDef(a.State.LinkLefts[0], 0));
}

// "[sz]()" between two pictures stacks the second below the first in one zone: the text beside
// starts at the zone's top and has the whole stack's height.
TEST_F(Pictures, PictureAfterEmptySizeLineStacksInTheZone)
{
    std::string words;
    for (int i = 0; i < 50; ++i)
        words += "слово" + std::to_string(i) + " ";
    const std::string first = "[g](src=\"pics\\blocks.png\" align=\"left\" width=\"100\" height=\"30\")",
                      second = "[g](src=\"pics\\blocks.png\" align=\"left\" width=\"60\" height=\"20\")";
    TLaidOut a({first, "[sz]()", second, words + "[/p]", "[p]Дальше"});
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(V(lines.begin(), lines.begin() + 3), (V{first, "[sz]()", second}));
    // Boxes of 177 and 118 printer pixels: three lines of 92 beside them, from the zone's top.
    EXPECT_EQ(lines[3].substr(0, 22), "[pf](3423)слово0 ") << lines[3];
    EXPECT_EQ(lines[4].substr(0, 6), "во12") << lines[4];
    EXPECT_EQ(lines[5].substr(0, 6), "во23") << lines[5];
    EXPECT_EQ(lines[6].substr(0, 10), "[pp]во34") << lines[6];
    EXPECT_EQ(lines[8], "[p]Дальше");
    EXPECT_EQ(a.Utf8(a.State.PageEnds), (V{"9"}));

    const QRgb ink = Blocks().pixel(0, 0) & 0xFFFFFF;
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const QImage &pg = pages[0];
    EXPECT_EQ(Px(pg, 402, 496 + 177), ink);       // the second picture below the first
    for (int k = 0; k < 3; ++k)                    // the three lines beside both
        EXPECT_TRUE(InkIn(pg, 402 + 734, 496 + k * 92, 402 + 734 + 60, 496 + k * 92 + 92)) << k;
    EXPECT_FALSE(InkIn(pg, 402 + 604, 496, 402 + 732, 496 + 295)); // the gap stays clear
    EXPECT_TRUE(InkIn(pg, 402, 496 + 300, 402 + 60, 496 + 400));   // the rest below the stack
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    EXPECT_EQ(Px(scr, 67, 84 + 30), ink);
    EXPECT_TRUE(InkIn(scr, 67 + 122, 84, 67 + 150, 84 + 16));
    EXPECT_TRUE(InkIn(scr, 67 + 122, 84 + 32, 67 + 150, 84 + 48));
    EXPECT_FALSE(InkIn(scr, 67 + 101, 84, 67 + 121, 84 + 50));
}

// Page ends: a stacked picture that does not fit moves alone, with the "[sz](n)" lines before it;
// a row joined over "[sz](n)" lines moves whole.
TEST_F(Pictures, SizeLinesBeforeAPictureMoveWithIt)
{
    V doc;
    for (int i = 0; i < 56; ++i)
        doc.push_back("Строка " + std::to_string(i));
    const std::string small = "[g](src=\"pics\\Blocks.gif\" align=\"left\" width=\"20\" height=\"20\")",
                      tall = "[g](src=\"pics\\Blocks.gif\" align=\"left\" width=\"20\" height=\"200\")";
    V stacked = doc, joined = doc;
    for (const std::string &l : {small, std::string("[sz]()"), std::string("[sz](1)"), tall, std::string("После")})
        stacked.push_back(l);
    for (const std::string &l : {small, std::string("[sz](1)"), tall, std::string("После")})
        joined.push_back(l);
    TLaidOut s(stacked), j(joined);
    ASSERT_TRUE(s.Ok && j.Ok);
    EXPECT_EQ(s.Utf8(s.State.PageEnds), (V{"58", "61"}));
    EXPECT_EQ(j.Utf8(j.State.PageEnds), (V{"56", "60"}));
    const QRgb ink = Decoded().pixel(0, 0) & 0xFFFFFF;
    std::vector<QImage> pages = RenderAll(s);
    ASSERT_EQ(pages.size(), 2u);
    const int y = 496 + 56 * 92; // below the 56 lines of page 1
    EXPECT_EQ(Px(pages[0], 403, y + 1), ink);
    EXPECT_EQ(Px(pages[1], 403, 497), ink);
    EXPECT_EQ(Px(pages[1], 403, 496 + 1180 - 2), Decoded().pixel(0, 19) & 0xFFFFFF);
    ASSERT_EQ(DrawPreview(s.State, "2", s.Params, s.Host), TGenerateResult::Shown);
    EXPECT_EQ(Px(s.State.PreviewImages[0], 68, 85), ink);
}

namespace {

// Rows of ink between x1 and x2, grouped into bands (top, bottom) of consecutive rows.
std::vector<std::pair<int, int>> InkRowBands(const QImage &img, int x1, int x2, int y1, int y2)
{
    std::vector<std::pair<int, int>> bands;
    for (int y = y1; y < y2; ++y) {
        bool ink = InkIn(img, x1, y, x2, y + 1);
        if (ink && (bands.empty() || bands.back().second != y - 1))
            bands.push_back({y, y});
        else if (ink)
            bands.back().second = y;
    }
    return bands;
}

int RightmostInk(const QImage &img, int x1, int x2, std::pair<int, int> band)
{
    for (int x = x2 - 1; x >= x1; --x)
        if (InkIn(img, x, band.first, x + 1, band.second + 1))
            return x;
    return -1;
}

// A plain line of one-letter words two words short of the width: full, but not to the edge.
std::string NearlyFull(const std::string &start, int width)
{
    std::string line = start, shorter = start;
    while (PrinterRichTextMetric("Times New Roman", 10, Ansi(line + " я"), 0, 0, 0) <= width) {
        shorter = line;
        line += " я";
    }
    return shorter;
}

} // namespace

// An empty line inside an object does not end its paragraph: full lines after it are fitted to
// the text edge; the first line of an object and the lines after it are not. Preview and page
// agree line for line.
TEST(Objects, EmptyLineInsideAnObjectKeepsTheParagraph)
{
    int sw = 0, sh = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, sw, sh);
    const int narrowed = 4157 - 6 * sw;
    TLaidOut a({"[h1]Заголовок", "[o](fgtype=\"3\")", NearlyFull("Первая", narrowed), "",
                NearlyFull("Вторая", narrowed), "", NearlyFull("Третья", narrowed), "[/o]",
                NearlyFull("После", 4157)});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.LayoutLines.size(), 9u);
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &pg = pages[0], &scr = a.State.PreviewImages[0];
    auto pb = InkRowBands(pg, 402, 4559, 496, 2000), sb = InkRowBands(scr, 67, 760, 84, 340);
    // The heading (which does not take the object's line in), three lines inside and the line
    // after: five in both.
    ASSERT_EQ(pb.size(), 5u);
    ASSERT_EQ(sb.size(), 5u);
    for (size_t k = 0; k < pb.size(); ++k) // within the drift of screen and printer line heights
        EXPECT_NEAR(sb[k].first, pb[k].first / 5.9, 3.0 + k) << k;
    // The text inside starts 3 spaces in; on the preview a space is the printer's scaled.
    const int ssw = int(Round(sw / 6.0));
    auto leftmost = [](const QImage &img, int x1, std::pair<int, int> band) {
        int x = x1;
        while (x < x1 + 200 && !InkIn(img, x, band.first, x + 1, band.second + 1))
            ++x;
        return x;
    };
    EXPECT_NEAR(leftmost(pg, 402, pb[1]), 402 + 3 * sw + 3, 4);
    EXPECT_NEAR(leftmost(scr, 67, sb[1]), 67 + 3 * ssw, 1);
    const int pageEdge = 402 + 3 * sw + narrowed, pageFull = 402 + 4157;
    const int scrEdge = 67 + 3 * ssw + int(Round(narrowed / 6.0)),
              scrFull = 67 + int(Round(4157 / 6.0));
    struct Line {
        size_t Band;
        bool Fitted;
        int PageEdge, ScreenEdge;
    } lines[] = {{1, false, pageEdge, scrEdge}, {2, true, pageEdge, scrEdge}, {3, true, pageEdge, scrEdge},
                 {4, false, pageFull, scrFull}};
    for (const Line &l : lines) {
        int pr = RightmostInk(pg, 402, 4800, pb[l.Band]), sr = RightmostInk(scr, 67, 800, sb[l.Band]);
        if (l.Fitted) {
            EXPECT_GE(pr, l.PageEdge - 30) << l.Band;
            EXPECT_LE(pr, l.PageEdge) << l.Band;
            EXPECT_GE(sr, l.ScreenEdge - 10) << l.Band;
            EXPECT_LE(sr, l.ScreenEdge) << l.Band;
        } else { // short of the edge, where paper ends it
            EXPECT_LT(pr, l.PageEdge - 45) << l.Band;
            EXPECT_LT(sr, l.ScreenEdge - 5) << l.Band;
            EXPECT_NEAR(sr, 67 + (pr - 402) / a.State.ScreenDivX, 3) << l.Band;
        }
    }
}

TEST_F(Pictures, CaptionStaysOnThePaperBesideItsText)
{
    // Long captions under a picture on the right with text beside it and under a centred one, in
    // Courier New L: each caption ends inside the text's right edge, clear of the text beside.
    const std::string beside = "Текст рядом с рисунком справа идёт своей колонкой, выравнивается по краю и не "
                               "заходит под подпись рисунка.[/p]";
    TSpecSetParams courierL;
    courierL.rgFont = 1;
    courierL.rgSize = 0;
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    pagecheck::TReport r = pagecheck::CheckDocument(
        Doc({"[g](src=\"pics\\Blocks.gif\" width=\"160\" height=\"60\" align=\"right\" "
             "title=\"Рис. 5. Подпись правого рисунка, широкая\")",
             beside, "",
             "[g](src=\"pics\\Blocks.gif\" width=\"160\" height=\"60\" title=\"Рис. 6. Подпись рисунка по "
             "центру, которая длиннее половины строки\")",
             "[p]Конец.[/p]"}),
        courierL, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    // A caption wider than the text is broken at its blanks into lines the text holds.
    const std::string words = "[g](src=\"pics\\Blocks.gif\" title=\"" + std::string(30, 'W') + " " +
                              std::string(30, 'W') + " " + std::string(30, 'W') + "\")";
    TLaidOut b({words, "После"});
    ASSERT_TRUE(b.Ok);
    EXPECT_TRUE(b.Messages().empty());
    ASSERT_FALSE(b.State.LayoutLines.empty());
    EXPECT_NE(b.Utf8(b.State.LayoutLines)[0].find(std::string(30, 'W') + "[br]"), std::string::npos);
    // A word wider than the paper starts at the text's left edge; the warning names it.
    const std::string wide = "[g](src=\"pics\\Blocks.gif\" title=\"" + std::string(90, 'W') + "\")";
    TLaidOut a({wide, "После"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Messages(), V{"Картинка pics\\Blocks.gif не помещается на листе, строка 1:\r\n" + wide +
                              "\r\n(не выводится: подпись)"});
}

// A shape sized in blanks that runs past the paper is named by one warning; one that fits, by none.
TEST(Objects, ShapeOffThePaperIsNamedOnce)
{
    for (auto [of, wd, warned] : {std::tuple{0, 20, false}, std::tuple{100, 150, true}, std::tuple{250, 10, true}}) {
        TLaidOut a({"[o](fgtype=\"2\" ofline=\"" + std::to_string(of) + "\" wdline=\"" + std::to_string(wd) + "\")",
                    "Text", "[/o]"});
        ASSERT_TRUE(a.Ok);
        const std::vector<std::string> m = a.Messages();
        ASSERT_EQ(m.size(), warned ? 1u : 0u) << of << "/" << wd;
        if (warned) {
            EXPECT_EQ(m[0].rfind("Обрисовка не помещается на листе, строка 1:\r\n[o](", 0), 0u) << m[0];
        }
    }
}
