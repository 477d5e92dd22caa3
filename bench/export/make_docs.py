#!/usr/bin/python3
"""Writes the export benchmark's documents (Windows-1251 markup) and a program folder for them.

    make_docs.py OUT_DIR DATA_DIR KIND PAGES...

KIND: prose (dense justified prose: headings, inline formulas, links and bookmarks),
pictures (GIF, BMP and JPEG pictures, one of them a photograph, beside short text),
tables (tables with formulas and links between paragraphs). Every document is made from a fixed
seed, so a size always gives the same text. OUT_DIR/prog is a program folder: DATA_DIR's files
plus the generated picture and table files (scx_driver --program-folder OUT_DIR/prog).
"""
import os
import random
import shutil
import sys

WORDS = (
    "система уравнений решение матрица функция значение производная интеграл предел ряд сумма "
    "произведение область граница точка отрезок множество элемент последовательность сходимость "
    "непрерывность условие теорема доказательство следствие лемма определение пример задача "
    "метод приближение погрешность оценка величина коэффициент параметр переменная выражение "
    "преобразование пространство вектор базис размерность оператор собственный линейный "
    "ортогональный нормированный ограниченный замкнутый открытый компактный равномерно "
    "абсолютно локально глобально монотонно непрерывно дифференцируемо интегрируемо "
    "рассмотрим предположим покажем заметим получаем следует откуда поэтому значит причем "
    "который которая которое этого этой данного данной всякого каждого любого некоторого "
    "электроэнергетика высокопроизводительный вычислительный экспериментальный теоретический"
).split()

FORMULAS = [
    "x^2+y^2=r^2", "(a+b)/(c+d)", "Sqrt(Pow(a,2)+Pow(b,2))", "Pow(e,-x/2)", "Ind(x,i)+Ind(y,j)",
    "Summa(Pow(x,k)/Fact(k),k=0,n)", "Int(f(x)*Diff(x),a,b)", "Symbol(945)+Symbol(946)=Symbol(947)",
    "a<=b", "Lim(n->Symbol(8734),Pow(1+1/n,n))=e",
]


def sentence(rng):
    n = rng.randint(6, 14)
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def paragraph(rng, formulas, links, bookmarks):
    """About 11 source lines of 60 and more characters."""
    text = []
    while sum(len(t) + 1 for t in text) < 11 * 66:
        text.append(sentence(rng))
    for _ in range(formulas):
        k = rng.randrange(len(text))
        text[k] = text[k][:-1] + ", где [s]" + rng.choice(FORMULAS) + "[/s]."
    for _ in range(links):
        k = rng.randrange(len(text))
        if bookmarks and rng.random() < 0.7:
            target = "bmark:" + rng.choice(bookmarks)
        else:
            target = "https://example.org/doc/" + str(rng.randint(1, 999))
        text[k] = text[k][:-1] + " (см. [r](" + target + ",\"" + rng.choice(WORDS) + "\"))."
    # source lines of 60+ characters, as an author types them
    lines, line = [], ""
    for word in " ".join(text).split(" "):
        if len(line) >= 64:
            lines.append(line)
            line = ""
        line = (line + " " + word) if line else word
    lines.append(line)
    lines[0] = "[p]" + lines[0]
    lines[-1] += "[/p]"
    return lines


def prose(rng, pages):
    out, bookmarks = ["Font: Rom#L"], []
    paragraphs = max(3, int(pages * 4.5))
    for p in range(paragraphs):
        if p % 4 == 0:
            name = "sec%d" % p
            bookmarks.append(name)
            level = "[h1]" if p % 16 == 0 else "[h2]"
            out.append("[m](%s)%s%d. %s %s[/h]" % (name, level, p // 4 + 1, rng.choice(WORDS).capitalize(),
                                                  rng.choice(WORDS)))
        out += paragraph(rng, formulas=rng.choice((0, 1, 1, 1, 2)),
                         links=rng.choice((0, 0, 1, 1, 1)), bookmarks=bookmarks)
        out.append("")
    return out


def pictures(rng, pages):
    out = ["Font: Rom#L"]
    pics = [
        'src="INFILES\\photo.jpg" width="60%" height="60%" align="center" border="1" title="Фото {n}"',
        'src="INFILES\\_demopic1.gif" width=" " height=" " align="left" hspace="4" vspace="4" border="1" title="Рис. {n}"',
        'src="INFILES\\_demopic2.bmp" width="50%" height="50%" align="line" hspace="4" vspace="4" title="а) {n}"',
        'src="INFILES\\_logo.gif" width=" " height=" " align="line" hspace="4" vspace="4" title="б) {n}"',
        'src="INFILES\\logot00.jpg" width="80%" height="80%" align="right" border="2" title="Рис. {n}"',
    ]
    for k in range(max(2, int(pages * 4.0))):
        if k % 6 == 0:
            out.append("[h2]%d. %s[/h]" % (k // 6 + 1, rng.choice(WORDS).capitalize()))
        out.append("[g](" + pics[k % len(pics)].replace("{n}", str(k + 1)) + ")")
        out += paragraph(rng, formulas=0, links=0, bookmarks=[])[:4]
        out[-1] = out[-1] if out[-1].endswith("[/p]") else out[-1] + "[/p]"
        out.append("")
    return out


def tables(rng, pages):
    out, bookmarks = ["Font: Rom#L", "[m](tabs)"], ["tabs"]
    for k in range(max(2, int(pages * 3.0))):
        if k % 5 == 0:
            out.append("[h2]%d. %s[/h]" % (k // 5 + 1, rng.choice(WORDS).capitalize()))
        out += paragraph(rng, formulas=1, links=0, bookmarks=bookmarks)[:3]
        out[-1] = out[-1] if out[-1].endswith("[/p]") else out[-1] + "[/p]"
        table = ["INFILES\\bench_grid.tbl", "INFILES\\_demotab1.tbl", "INFILES\\_demotab2.tbl"][k % 3]
        out.append("[t](%s)" % table)
        out.append("")
    return out


def grid_table():
    cols, rows = 6, 14
    lines = ["ColCount>%d" % cols, "RowCount>%d" % rows, "FixedCols>1", "FixedRows>1"]
    for key in ("OffsLeft", "OffsRight", "OffsTop", "OffsDown"):
        lines.append(key + ">2")
    for key in ("FixedVertLine", "FixedHorzLine", "VertLine", "HorzLine"):
        lines.append(key + ">1")
    lines += ["ArndLine>0", "TitlBold>1", "TitlItalic>0", "TitlUnderline>0", "TitlSize>0", "TitlSize1>0",
              "TitlAlnLeft>0", "TitlAlnRight>0", "TitlPlace>0", "CellFont>0",
              "TitleText>Таблица измерений", "ColWidths>" + "100;" * (cols + 1),
              "RowHeights>" + "24;" * (rows + 1)]
    rng = random.Random(7)
    for c in range(cols + 1):
        for r in range(rows + 1):
            if r == 0:
                v = "[b]Серия %d[/b]" % c if c else "[dg](100%)"
            elif c == 0:
                v = "[b]Опыт %d[/b]" % r
            elif (c + r) % 7 == 0:
                v = "[s]Pow(x,%d)[/s]" % (c % 4 + 2)
            else:
                v = "%d,%02d" % (rng.randint(1, 999), rng.randint(0, 99))
            lines.append("%d,%d>%s" % (c, r, v))
    return "\r\n".join(lines) + "\r\n"


def photo(path):
    """A smooth colour picture with fine grain: thousands of colours, as a photograph has."""
    from PIL import Image
    w, h = 640, 420
    img = Image.new("RGB", (w, h))
    rng = random.Random(3)
    px = img.load()
    for y in range(h):
        for x in range(w):
            g = rng.randint(-6, 6)
            px[x, y] = (max(0, min(255, 40 + x * 200 // w + g)), max(0, min(255, 60 + y * 150 // h + g)),
                        max(0, min(255, 180 - (x + y) * 120 // (w + h) + g)))
    img.save(path, quality=90)


def main():
    out_dir, data_dir, kind = sys.argv[1], sys.argv[2], sys.argv[3]
    prog = os.path.join(out_dir, "prog")
    if not os.path.isdir(os.path.join(prog, "INFILES")):
        shutil.copytree(data_dir, prog, dirs_exist_ok=True)
        photo(os.path.join(prog, "INFILES", "photo.jpg"))
        with open(os.path.join(prog, "INFILES", "bench_grid.tbl"), "wb") as f:
            f.write(grid_table().encode("cp1251"))
    make = {"prose": prose, "pictures": pictures, "tables": tables}[kind]
    for pages in sys.argv[4:]:
        lines = make(random.Random(int(pages) * 31 + len(kind)), int(pages))
        with open(os.path.join(out_dir, "%s-%s.txt" % (kind, pages)), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))


if __name__ == "__main__":
    main()
