// Times the editor control on a generated 100,000-line document and, in the same run, the same
// operations on a QPlainTextEdit with an equivalent QSyntaxHighlighter. Each side runs in a
// child process of its own so that its peak memory is its own. Prints a table.
//
//   editor_bench [lines]        (QT_QPA_PLATFORM=offscreen is set when no platform is given)
#include "editor/UnitSyntaxMemoView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The order of the labels is a contract: RunEditor and RunAnchor push their figures in this order,
// and main prints them by index. InChild takes the number of doubles it expects from this array,
// so a label added here without a figure on both sides makes the run fail.
const char *const Rows[] = {"open (load, tokenise, first paint)", "keystroke at line 50,000 (mean of 50)",
                            "keystroke at line 50,000 (worst of 50)", "Enter at line 50,000 (mean of 5)", "1,000 PageDowns with painting",
                            "undo of those 55 edits", "collapse all + expand all", "select all + copy + paste",
                            "peak memory (MB)"};

// The document: sections of 50 lines with a nested collapsed section, tags, comment blocks,
// "//" lines and Russian text, in 1251.
std::string MakeDocument(int Lines)
{
    // The text grows by whole sections, so the result can be longer than asked: 120 lines become
    // 150. Zero or a negative number gives an empty document.
    std::string s;
    int k = 0;
    auto add = [&](const std::string &l) {
        s += l;
        s += "\r\n";
        ++k;
    };
    while (k < Lines) {
        // One pass adds exactly 50 lines (6 + 1 + 8 + 1 + 33 + 1), so this division gives the
        // section's number without a remainder. Change the count of lines in a pass and this
        // divisor must follow.
        const int n = k / 50;
        add("{<+}[h1](" + Ansi("Раздел ") + std::to_string(n) + ")");
        add(Ansi("Текст абзаца [b]жирный[/b] и [i]курсив[/i], число ") + std::to_string(n * 7) + ".");
        add("// " + Ansi("заметка к разделу"));
        add("{ " + Ansi("блок комментария"));
        add(Ansi("  вторая строка комментария [b]не тег[/b]"));
        add("}");
        add("{<-}[pp](3) " + Ansi("Подраздел со ссылкой [l](цель)текст[/l]"));
        for (int j = 0; j < 8; ++j)
            add(Ansi("строка вложенного раздела ") + std::to_string(j) + " [sz](12)[u]" + Ansi("подчёркнуто") + "[/u]");
        add("{>>}[/p]");
        for (int j = 0; j < 33; ++j)
            add(Ansi("Обычная строка документа с разметкой [s]x^2[/s] и текстом номер ") + std::to_string(j));
        add("{>>}" + Ansi("Конец раздела"));
    }
    return s;
}

std::string WithoutMarkers(const std::string &Doc)
{
    // Only the four-byte section markers go; the line itself stays even when nothing is left of
    // it. Line numbers therefore match the original file, which RunAnchor needs when it folds by
    // section lines.
    std::string out;
    out.reserve(Doc.size());
    size_t p = 0;
    while (p < Doc.size()) {
        // A last line without a line end is taken up to the end of the text and gains one in the
        // output. The step of two then puts p past the end, which stops the loop.
        size_t e = Doc.find("\r\n", p);
        if (e == std::string::npos)
            e = Doc.size();
        std::string line = Doc.substr(p, e - p);
        if (line.rfind("{<+}", 0) == 0 || line.rfind("{<-}", 0) == 0 || line.rfind("{>>}", 0) == 0)
            line.erase(0, 4);
        out += line;
        out += "\r\n";
        p = e + 2;
    }
    return out;
}

double PeakMb()
{
    // VmHWM is the highest resident size the process has had, in kB, so 204800 gives 200.0. It has
    // to be read after the last timed operation to cover them all. atof skips the blanks after the
    // name and stops at the unit. Without such a line the result is 0.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void SendKey(QWidget *W, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString &Text = {})
{
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and the widget has handled the key before the clock is read.
    QKeyEvent press(QEvent::KeyPress, Key, Mods, Text);
    QApplication::sendEvent(W, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Mods, Text);
    QApplication::sendEvent(W, &release);
}

// 50 keystrokes (mean and worst), 5 Enters and 1,000 PageDowns, each through a repaint, sent the
// same way to either widget after a warm-up of the key bindings.
void TimeTyping(QWidget *W, QWidget *Viewport, std::vector<double> &R)
{
    // The two moves cancel out, leaving the caret where the caller put it. The repaint after them
    // gets pending drawing out of the way before the first timed key.
    SendKey(W, Qt::Key_Right);
    SendKey(W, Qt::Key_Left);
    Viewport->repaint();
    double sum = 0, worst = 0;
    for (int k = 0; k < 50; ++k) {
        auto a = Clock::now();
        SendKey(W, Qt::Key_X, Qt::NoModifier, "x");
        // repaint draws immediately. With update the drawing would wait for the event loop,
        // several keys could share one paint, and the cost would fall outside the measured span.
        Viewport->repaint();
        const double d = Ms(a, Clock::now());
        sum += d;
        worst = std::max(worst, d);
    }
    R.push_back(sum / 50);
    R.push_back(worst);
    auto a = Clock::now();
    for (int k = 0; k < 5; ++k) {
        SendKey(W, Qt::Key_Return, Qt::NoModifier, "\r");
        Viewport->repaint();
    }
    R.push_back(Ms(a, Clock::now()) / 5);
    a = Clock::now();
    for (int k = 0; k < 1000; ++k) {
        SendKey(W, Qt::Key_PageDown);
        Viewport->repaint();
    }
    // Unlike the Enter figure this is the total for all the steps, as its label says.
    R.push_back(Ms(a, Clock::now()));
}

// ---- editor side --------------------------------------------------------------------------

std::vector<double> RunEditor(const std::string &File)
{
    std::vector<double> r;
    TZevSyntaxMemo m;
    m.resize(1000, 800);
    // The clock starts after the widget is built and sized, so the figure covers reading the file,
    // loading and the first paint. RunAnchor draws the line at the same place.
    auto t0 = Clock::now();
    m.Lines->LoadFromFile(File);
    m.show();
    QApplication::processEvents();
    m.viewport()->repaint();
    r.push_back(Ms(t0, Clock::now()));

    m.GoToLine(0, 50000);
    TimeTyping(&m, m.viewport(), r);

    auto a = Clock::now();
    // The loop runs until the history is empty, so it does not depend on how the edits were
    // grouped into undo steps. It must come before the paste below, which would add an edit of its
    // own.
    while (m.Range->CanUndo())
        m.Range->Undo();
    m.viewport()->repaint();
    r.push_back(Ms(a, Clock::now()));

    a = Clock::now();
    m.Sections->CollapseSection(0, true, true);  // every section below the root
    m.Sections->CollapseSection(0, false, false);
    // Painting here as well as after expanding puts the drawing of the folded view into the
    // figure.
    m.viewport()->repaint();
    m.Sections->ExpandSection(0, true, false);
    m.viewport()->repaint();
    r.push_back(Ms(a, Clock::now()));

    a = Clock::now();
    m.Range->SelectAll();
    m.Range->CopyToClipboard();
    m.Range->PasteFromClipboard();
    m.viewport()->repaint();
    r.push_back(Ms(a, Clock::now()));
    r.push_back(PeakMb());
    return r;
}

// ---- anchor side --------------------------------------------------------------------------

class THighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // Block state 1 means that a brace comment continues on the next line, 0 that it does not. For
    // an opening line, a middle line and a closing line the states are 1, 1, 0: the closing line
    // is still coloured as comment, but the line after it starts as normal text.
    void highlightBlock(const QString &Text) override
    {
        static const QRegularExpression tag(R"(\[/?(?:[phibuslgtomr%]|br|lh|li|pp|pf|h[123]|pg|sp|sz|sh|fl|cl|ld|pn|dg|ml|po|fn|vt|bg)\]|\[(?:[lgtorm]|sp|sz|h1|sh|cl|ld|pn|dg|po|fn|bg)\]\()");
        QTextCharFormat blue, green, comment;
        blue.setForeground(QColor(0, 0, 255));
        green.setForeground(QColor(0, 128, 0));
        comment.setForeground(QColor(0, 0, 128));
        comment.setBackground(QColor(0xC0, 0xDC, 0xC0));
        const QString trimmed = Text.trimmed();
        if (previousBlockState() == 1) {
            setFormat(0, int(Text.size()), comment);
            setCurrentBlockState(trimmed.startsWith('}') ? 0 : 1);
            return;
        }
        // The state is stored with the block and survives from an earlier pass, so it is reset
        // before the line is judged again.
        setCurrentBlockState(0);
        // A section marker also begins with a brace and would turn the following lines into a
        // comment. This is why RunAnchor strips the markers before it sets the text.
        if (trimmed.startsWith('{')) {
            setFormat(0, int(Text.size()), comment);
            setCurrentBlockState(1);
            return;
        }
        if (trimmed.startsWith("//")) {
            setFormat(0, int(Text.size()), green);
            return;
        }
        for (auto it = tag.globalMatch(Text); it.hasNext();) {
            const auto mt = it.next();
            // Only the first and last character of a match turn blue: in [/b] the two brackets do,
            // and the slash and letter keep the default colour.
            setFormat(int(mt.capturedStart()), 1, blue);
            setFormat(int(mt.capturedEnd()) - 1, 1, blue);
        }
    }
};

std::vector<double> RunAnchor(const std::string &File, const std::vector<std::pair<int, int>> &Sections)
{
    std::vector<double> r;
    QPlainTextEdit e;
    QFont f("Liberation Mono");
    f.setPixelSize(13);
    e.setFont(f);
    e.setLineWrapMode(QPlainTextEdit::NoWrap);
    e.resize(1000, 800);
    auto t0 = Clock::now();
    std::ifstream in(File, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The highlighter is attached while the document is empty, so setting the text makes it colour
    // every line within the timed span. The document is its parent and deletes it.
    auto *h = new THighlighter(e.document());
    e.setPlainText(ToQString(WithoutMarkers(bytes)));
    e.show();
    QApplication::processEvents();
    e.viewport()->repaint();
    r.push_back(Ms(t0, Clock::now()));
    (void)h;

    QTextCursor c(e.document()->findBlockByNumber(50000));
    e.setTextCursor(c);
    TimeTyping(&e, e.viewport(), r);

    auto a = Clock::now();
    // Besides being timed, this restores the original line numbers. The five Enters shifted the
    // lines below them, and the folding uses section lines taken from the untouched file.
    while (e.document()->isUndoAvailable())
        e.undo();
    e.viewport()->repaint();
    r.push_back(Ms(a, Clock::now()));

    // folding as a plain text edit can have it: hiding the blocks inside the sections
    a = Clock::now();
    QTextDocument *d = e.document();
    for (bool show : {false, true}) {
        // The header line stays visible: a pair {6, 15} hides blocks 7 to 15. Lines of nested
        // sections are set more than once, which is harmless because one pass gives every block
        // the same value.
        for (auto [first, last] : Sections)
            for (QTextBlock b = d->findBlockByNumber(first + 1); b.isValid() && b.blockNumber() <= last; b = b.next())
                b.setVisible(show);
        // Changing the visibility of blocks does not lay out the text again by itself; marking the
        // whole document dirty does.
        d->markContentsDirty(0, d->characterCount());
        e.viewport()->repaint();
    }
    r.push_back(Ms(a, Clock::now()));

    a = Clock::now();
    // The paste replaces the selection, so the document is exchanged for its own copy and keeps
    // its size.
    e.selectAll();
    e.copy();
    e.paste();
    e.viewport()->repaint();
    r.push_back(Ms(a, Clock::now()));
    r.push_back(PeakMb());
    return r;
}

// Runs one side in a child process and reads its figures back.
std::vector<double> InChild(int Argc, char **Argv, bool Editor, const std::string &File)
{
    int fd[2];
    if (pipe(fd) != 0)
        return {};
    // No QApplication exists in the parent here; each child creates its own after the fork, so the
    // two sides share no toolkit state.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        QApplication app(Argc, Argv);
        std::vector<std::pair<int, int>> sections;
        if (!Editor) {
            TZevCustomSyntaxMemo probe;  // the same section list, for the anchor's folding
            probe.Lines->LoadFromFile(File);
            // The section tree is walked with an explicit stack of plain pointers that probe owns,
            // so the line pairs are copied out before it goes. The root is left out, and the order
            // of the pairs does not matter to the folding.
            std::vector<TZevRudMemoSection *> work{probe.Sections->Root.get()};
            while (!work.empty()) {
                auto *s = work.back();
                work.pop_back();
                if (s != probe.Sections->Root)
                    sections.push_back({s->FirstLine, s->LastLine});
                for (auto &ch : s->Children)
                    work.push_back(ch.get());
            }
        }
        const std::vector<double> r = Editor ? RunEditor(File) : RunAnchor(File, sections);
        // Nine doubles are 72 bytes, small enough for a pipe to pass in one piece, so the parent
        // can take them with a single read.
        const ssize_t n = write(fd[1], r.data(), r.size() * sizeof(double));
        (void)n;
        close(fd[1]);
        // _exit leaves without running the exit handlers and without flushing the output buffers
        // copied from the parent.
        _exit(0);
    }
    // The parent must give up its writing end before it reads. Otherwise a child that dies without
    // writing would leave the read waiting forever instead of meeting the end of the data.
    close(fd[1]);
    std::vector<double> r(std::size(Rows));
    const ssize_t n = read(fd[0], r.data(), r.size() * sizeof(double));
    close(fd[0]);
    // Waiting here also keeps the two sides from running at the same time and slowing each other
    // down.
    waitpid(pid, nullptr, 0);
    // A child that ended early, or a fork that failed, gives a short read and so an empty result,
    // which main reports as an error.
    if (n != ssize_t(r.size() * sizeof(double)))
        return {};
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string file = "/tmp/scx_editor_bench_" + std::to_string(getpid()) + ".txt";
    {
        // The inner block closes the stream, so the file is completely written before anything
        // opens it.
        std::ofstream out(file, std::ios::binary);
        const std::string doc = MakeDocument(lines);
        out.write(doc.data(), std::streamsize(doc.size()));
    }
    // This path measures the editor in the process itself, without a fork, and prints bare figures
    // in the order of Rows. An empty value counts as not set.
    if (const char *only = std::getenv("SCX_BENCH_EDITOR_ONLY"); only && *only) {  // for profiling
        QApplication app(argc, argv);
        for (double v : RunEditor(file))
            std::printf("%.2f\n", v);
        std::remove(file.c_str());
        return 0;
    }
    const std::vector<double> ed = InChild(argc, argv, true, file);
    const std::vector<double> an = InChild(argc, argv, false, file);
    std::remove(file.c_str());
    if (ed.empty() || an.empty()) {
        std::fprintf(stderr, "a benchmark child failed\n");
        return 1;
    }
    std::printf("%d-line document\n", lines);
    std::printf("| %-40s | %12s | %22s |\n", "operation (ms unless noted)", "editor", "QPlainTextEdit+highl.");
    // Each run of dashes is two longer than its column width (40, 12 and 22), for the blanks
    // beside the text.
    std::printf("|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(14, '-').c_str(), std::string(24, '-').c_str());
    for (size_t k = 0; k < std::size(Rows); ++k)
        std::printf("| %-40s | %12.2f | %22.2f |\n", Rows[k], ed[k], an[k]);
    return 0;
}
