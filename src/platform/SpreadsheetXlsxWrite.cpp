// .xlsx output through libxlsxwriter, into a temporary file beside the target that replaces it
// only when the whole workbook was written and reads back whole. The library keeps its own
// temporary files (each part's XML before it is packed) in a folder of ours beside the target, and
// does not check its writes to them: the book is read back to find a part cut short.
#include "platform/SpreadsheetPrivate.h"

#include "platform/FileTarget.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <tuple>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifdef SCX_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

#ifdef SCX_HAVE_XLSXWRITER

namespace {

// The sheet-name rules of the format; empty when the name is acceptable.
AnsiString SheetNameProblem(const AnsiString &name)
{
    if (name.empty() || name.size() > 31)
        return Ansi("имя листа должно иметь от 1 до 31 знака");
    if (name.find_first_of("[]:*?/\\") != AnsiString::npos)
        return Ansi("в имени листа недопустимы знаки []:*?/\\");
    if (name.front() == '\'' || name.back() == '\'')
        return Ansi("имя листа не может начинаться или кончаться апострофом");
    return {};
}

// A cell's text as the format stores it: "_xHHHH_" stands for a character there, so an underscore
// that starts such a run is itself written "_x005F_"; a NUL, which would end the text, "_x0000_".
std::string SheetText(const AnsiString &text)
{
    const std::string utf8 = AnsiToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\0')
            out += "_x0000_";
        else if (utf8[i] == '_' && SheetEscapeAt(std::string_view(utf8).substr(i)))
            out += "_x005F_";
        else
            out += utf8[i];
    }
    return out;
}

// What the library's error code means, said to the user.
AnsiString LxwErrorText(lxw_error rc)
{
    switch (rc) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return Ansi("не хватает памяти");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return Ansi("не удаётся записать файл");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return Ansi("не удаётся записать zip-архив книги");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        // Within SheetCellTextMax as held, the text grows as written: each "_" that starts an
        // escape and each NUL takes seven characters.
        return Ansi("текст в записи книги длиннее ") + IntToStr(int64_t(SheetCellTextMax)) + Ansi(" знаков");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return Ansi("ячейка за пределами листа");
    default:
        return Ansi("ошибка записи книги (код ") + IntToStr(int64_t(rc)) + ")";
    }
}

// The folder for the library's temporary files: made beside the target, removed with what it holds.
class TempFolder {
public:
    // besides: the target's temporary file, whose name the folder's is made from.
    explicit TempFolder(const std::string &besides) : Path_(besides + ".d")
    {
        Made_ = mkdir(Path_.c_str(), 0700) == 0;
        Errno_ = Made_ ? 0 : errno;
    }
    ~TempFolder()
    {
        if (!Made_)
            return;
        if (DIR *dir = opendir(Path_.c_str())) {
            while (dirent *e = readdir(dir))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                    unlink((Path_ + "/" + e->d_name).c_str());
            closedir(dir);
        }
        rmdir(Path_.c_str());
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool Made() const { return Made_; }
    int ErrorNumber() const { return Errno_; }
    std::string &Path() { return Path_; }

private:
    std::string Path_;
    bool Made_ = false;
    int Errno_ = 0;
};

// The system's cause of a failed or cut write into the folder: the error the library's writes
// left (err) when it is one of a disk, else a disk found full, else a limit on the size of the
// process's files; 0 when none is known. (The library goes on after a failed write, and what it
// does next may leave another error.)
int DiskFailure(int err, const std::string &folder)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
        return err;
    default:
        break;
    }
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
        return ENOSPC;
    struct rlimit size {};
    return getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY ? EFBIG : 0;
}

lxw_color_t LxwColor(TColor c)
{
    lxw_color_t rgb = (lxw_color_t(GetRValue(c)) << 16) | (lxw_color_t(GetGValue(c)) << 8) | GetBValue(c);
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb;
}

class FormatCache {
public:
    explicit FormatCache(lxw_workbook *wb) : Wb_(wb) {}

    lxw_format *Get(const TSheetCellFormat &f)
    {
        if (f == TSheetCellFormat{})
            return nullptr;
        auto key = std::make_tuple(f.Bold, f.FontColor, int(f.Align), f.BorderLeft, f.BorderTop, f.BorderRight, f.BorderBottom);
        auto it = Cache_.find(key);
        if (it != Cache_.end())
            return it->second;
        lxw_format *fmt = workbook_add_format(Wb_);
        if (f.Bold)
            format_set_bold(fmt);
        if (f.FontColor != clNone)
            format_set_font_color(fmt, LxwColor(f.FontColor));
        switch (f.Align) {
        case TSheetAlign::Left: format_set_align(fmt, LXW_ALIGN_LEFT); break;
        case TSheetAlign::Center: format_set_align(fmt, LXW_ALIGN_CENTER); break;
        case TSheetAlign::Right: format_set_align(fmt, LXW_ALIGN_RIGHT); break;
        case TSheetAlign::General: break;
        }
        if (f.BorderLeft) format_set_left(fmt, LXW_BORDER_THIN);
        if (f.BorderTop) format_set_top(fmt, LXW_BORDER_THIN);
        if (f.BorderRight) format_set_right(fmt, LXW_BORDER_THIN);
        if (f.BorderBottom) format_set_bottom(fmt, LXW_BORDER_THIN);
        Cache_.emplace(key, fmt);
        return fmt;
    }

private:
    lxw_workbook *Wb_;
    std::map<std::tuple<bool, TColor, int, bool, bool, bool, bool>, lxw_format *> Cache_;
};

} // namespace

bool WriteXlsxWorkbook(const AnsiString &fileName, const TWorkbook &book, AnsiString *error)
{
    auto fail = [&](const AnsiString &why) {
        if (error)
            *error = fileName + ": " + why;
        return false;
    };
    if (book.Sheets.empty())
        return fail(Ansi("в книге нет листов"));
    std::vector<QString> seen;
    for (const TWorksheet &ws : book.Sheets) {
        if (AnsiString problem = SheetNameProblem(ws.Name); !problem.empty())
            return fail("\"" + ws.Name + "\": " + problem);
        QString lower = ToQStringRaw(ws.Name).toLower();
        if (std::find(seen.begin(), seen.end(), lower) != seen.end())
            return fail(Ansi("два листа с именем \"") + ws.Name + "\"");
        seen.push_back(lower);
        if (ws.LastRow() > 1048576 || ws.LastCol() > 16384)
            return fail("\"" + ws.Name + "\": " + Ansi("лист больше допустимого"));
    }

    // The workbook goes to the hidden temporary of the target (see FileTarget.h).
    TFileTarget target(fileName);
    if (!target.Open()) {
        if (error)
            *error = target.Error();
        return false;
    }
    const std::string tempName = target.TempName();
    TempFolder temps(tempName);
    if (!temps.Made()) {
        if (error)
            *error = FileWriteErrorMessage(fileName, temps.ErrorNumber(), true);
        return false;
    }

    lxw_workbook_options options{};
    options.tmpdir = temps.Path().data();
    lxw_workbook *wb = workbook_new_opt(tempName.c_str(), &options);
    if (!wb)
        return fail(Ansi("не удаётся создать книгу"));
    FormatCache formats(wb);
    AnsiString problem;
    // The cells the library keeps of each sheet: it passes over a blank cell, or an empty text,
    // without a format.
    std::vector<size_t> cellsKept;
    for (const TWorksheet &ws : book.Sheets) {
        size_t &kept = cellsKept.emplace_back(0);
        lxw_worksheet *sheet = workbook_add_worksheet(wb, AnsiToUtf8(ws.Name).c_str());
        if (!sheet) {
            problem = "\"" + ws.Name + "\": " + Ansi("недопустимое имя листа");
            break;
        }
        for (size_t c = 0; c < std::min<size_t>(ws.ColumnWidths.size(), 16384); ++c)
            if (ws.ColumnWidths[c] > 0)
                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(ws.ColumnWidths[c], 255.0), nullptr);
        for (auto r = ws.Rows.begin(); r != ws.Rows.end() && r->first <= 1048576 && problem.empty(); ++r) {
            for (const auto &[c, cell] : r->second) {
                if (cell.Unused())
                    continue;
                lxw_format *fmt = formats.Get(cell.Format);
                lxw_row_t row = lxw_row_t(r->first - 1);
                lxw_col_t col = lxw_col_t(c - 1);
                lxw_error rc = LXW_NO_ERROR;
                switch (cell.Kind) {
                case TSheetCellKind::Empty:
                    rc = worksheet_write_blank(sheet, row, col, fmt);
                    break;
                case TSheetCellKind::Number:
                    // The format has no infinities or NaN: such a value becomes its error code.
                    rc = std::isfinite(cell.Number) ? worksheet_write_number(sheet, row, col, cell.Number, fmt)
                                                    : worksheet_write_string(sheet, row, col, "#NUM!", fmt);
                    break;
                case TSheetCellKind::Boolean:
                    rc = worksheet_write_boolean(sheet, row, col, cell.Number != 0, fmt);
                    break;
                case TSheetCellKind::Text:
                case TSheetCellKind::Error: // written as its text: the format stores errors only as formula results
                    rc = worksheet_write_string(sheet, row, col, SheetText(cell.Text).c_str(), fmt);
                    break;
                }
                if (rc != LXW_NO_ERROR) {
                    problem = Ansi("ячейка ") + SheetCellName(r->first, c) + Ansi(" листа \"") + ws.Name + "\": " + LxwErrorText(rc);
                    break;
                }
                const bool blank = cell.Kind == TSheetCellKind::Empty ||
                                   ((cell.Kind == TSheetCellKind::Text || cell.Kind == TSheetCellKind::Error) && cell.Text.empty());
                kept += fmt || !blank ? 1 : 0;
            }
        }
        if (!problem.empty())
            break;
    }
    errno = 0;
    lxw_error rc = workbook_close(wb);
    const int closeErrno = errno;
    if (!problem.empty())
        return fail(problem); // the temporary file goes with `target`
    // The book as it is on the disk: a part the library could not write whole fails it.
    AnsiString cut;
    if (rc == LXW_NO_ERROR) {
        QFile written(QFile::decodeName(tempName.c_str()));
        cut = written.open(QIODevice::ReadOnly) ? CheckWrittenXlsx(written.readAll().toStdString(), cellsKept)
                                                : Ansi("книга записана не полностью");
    }
    if (rc != LXW_NO_ERROR || !cut.empty()) {
        if (const int err = DiskFailure(closeErrno, temps.Path())) {
            if (error)
                *error = FileWriteErrorMessage(fileName, err, false);
            return false;
        }
        return fail(rc != LXW_NO_ERROR ? LxwErrorText(rc) : cut);
    }
    if (!target.Commit()) {
        if (error)
            *error = target.Error();
        return false;
    }
    return true;
}

#else

bool WriteXlsxWorkbook(const AnsiString &fileName, const TWorkbook &, AnsiString *error)
{
    if (error)
        *error = fileName + ": " + Ansi("запись файлов .xlsx не встроена в программу");
    return false;
}

#endif
