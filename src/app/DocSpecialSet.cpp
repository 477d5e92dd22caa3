/*
 * Builds the main window's frame and routes the events that concern it as a whole. The constructor
 * creates the controls, then the actions and menus, loads the help panel's first page and leaves
 * the first editor page to EventsIdle, which runs when the event loop turns. An event filter on
 * the whole application feeds long hints and key presses to the window. Closing passes through
 * closeEvent, also when TerminationRequested starts it; FReady, FClosing and FDestroyed keep these
 * paths from running twice or too late.
 */
#include "app/DocSpecialSet.h"

#include "app/DocSpecialSetTools.h"
#include "editor/Debug.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminationRequest.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// Set at the very start of the constructor, so code called during construction can already reach
// the window through it.
TFormDocSpecialSet *FormDocSpecialSet = nullptr;

AnsiString MainCaption()
{
    return Ansi("РЕДАКТОР   НЕТЕКСТОВЫХ   PDF_ ДОКУМЕНТОВ  Scriptorix 4.0");
}

// ---- help browser ----

TWebBrowser::TWebBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(true);
    setOpenExternalLinks(false);
}

void TWebBrowser::Navigate(const AnsiString &fileName, const AnsiString &fragment)
{
    QUrl url = QUrl::fromLocalFile(LocalFileName(fileName));
    // DecodedMode takes the fragment literally, so a percent sign in an anchor name is not read as
    // the start of an escape.
    if (!fragment.empty())
        url.setFragment(ToQStringRaw(fragment), QUrl::DecodedMode);
    // the same page again with another anchor is only a scroll; a new page is read afresh
    if (source().adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment))
        clearHistory();
    // The explicit type makes loadResource receive HtmlResource, the case that decodes 1251,
    // instead of leaving Qt to guess the type from the file name.
    setSource(url, QTextDocument::HtmlResource);
    if (!fragment.empty())
        scrollToAnchor(ToQStringRaw(fragment));
}

QVariant TWebBrowser::loadResource(int type, const QUrl &name)
{
    // the program's pages are Windows-1251
    if (type == QTextDocument::HtmlResource && name.isLocalFile()) {
        QFile f(name.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        // Returned as a QString, the page is already decoded and QTextBrowser does not choose an
        // encoding for it, as it would for a QByteArray. Pictures and other resources take the
        // base class path below.
        return ToQStringRaw(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
    return QTextBrowser::loadResource(type, name);
}

// ---- the window ----

TFormDocSpecialSet::TFormDocSpecialSet(QWidget *parent) : QMainWindow(parent)
{
    FormDocSpecialSet = this;
    setObjectName("FormDocSpecialSet");
    setWindowTitle(ToQStringRaw(MainCaption()));
    // Qt holds back the resize event of a hidden window until it is shown, so PlaceGauges is not
    // called here, before CreateControls has made Panel1.
    resize(1074, 618);
    ToolWindows = DefaultToolWindows();
    ChooseFont = nullptr;
    CreateControls();
    CreateActions();
    CreateMenus();
    LoadSettings();
    PlaceGauges();
    // Child widgets inherit this font except for what they set themselves: MainMenu1 and the
    // status bar keep their own pixel sizes.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(10);
    setFont(f);
    FitOnScreen(this);
    ShowHtmlFile(ProgramFolder() + "INFILES/_annot.htm");
    ConnectToolWindows(*this);
    OnTerminationRequest(this, [this] { TerminationRequested(); });
    // Hints and keys are delivered to the child widgets, so the window sees them first only by
    // filtering the whole application.
    qApp->installEventFilter(this);
    // Deferred until the event loop runs, so the first page is made after construction has
    // finished.
    QTimer::singleShot(0, this, [this] { EventsIdle(); });
}

TFormDocSpecialSet::~TFormDocSpecialSet()
{
    // The filter goes first, so that no event reaches a window that is partly taken down. The
    // child widgets are deleted later, by the base class destructor, and the editor pointers are
    // cleared before that.
    qApp->removeEventFilter(this);
    DisconnectToolWindows(*this);
    FDestroyed = true;
    ActiveEditor = nullptr;
    if (FormDebug)
        TFormDebug::ActiveEditor = nullptr;
    if (FormDocSpecialSet == this)
        FormDocSpecialSet = nullptr;
}

void TFormDocSpecialSet::CreateControls()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    // all ten items fit the window's width
    MainMenu1->setStyleSheet("QMenuBar { spacing: 0px; } QMenuBar::item { padding: 2px 1px; }");
    QFont menuFont(QStringLiteral("MS Sans Serif"));
    menuFont.setPixelSize(11);
    MainMenu1->setFont(menuFont);
    setMenuBar(MainMenu1);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainMenu = new QMenuBar(central);
    MainMenu->setObjectName("MainMenu");
    MainMenu->setNativeMenuBar(false);
    MainMenu->setFixedHeight(27);
    layout->addWidget(MainMenu);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setHandleWidth(4);
    Splitter1->setChildrenCollapsible(false);
    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName("Panel1");
    // Dragging the splitter resizes Panel1 but not the window, so resizeEvent alone would leave
    // the browser and the gauges at their old places.
    Panel1->installEventFilter(this);
    wbInform = new TWebBrowser(Panel1);
    wbInform->setObjectName("wbInform");
    // Made after wbInform, the gauges lie above it in the stacking order. No layout manages them;
    // PlaceGauges sets their positions.
    for (QProgressBar **g : {&ggSpecSet1, &ggSpecSet2}) {
        *g = new QProgressBar(Panel1);
        (*g)->setGeometry(35, 0, 141, 17);
        (*g)->setTextVisible(false);
        (*g)->setStyleSheet("QProgressBar::chunk { background: green; }");
        (*g)->hide();
    }
    ggSpecSet1->setObjectName("ggSpecSet1");
    ggSpecSet2->setObjectName("ggSpecSet2");
    Pages = new QTabWidget(Splitter1);
    Pages->setObjectName("Pages");
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Pages);
    // Extra width goes to Pages when the window grows, while the help panel keeps its own.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({234, 1074 - 234});
    layout->addWidget(Splitter1, 1);
    setCentralWidget(central);
    // Qt passes -1 here when the last tab is gone, so SelectEditorByIndex must accept an index
    // without a page.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int index) { SelectEditorByIndex(index); });

    QStatusBar *status = statusBar();
    status->setObjectName("Status");
    status->setSizeGripEnabled(false);
    QFont statusFont(QStringLiteral("Times New Roman"));
    statusFont.setPixelSize(13);
    status->setFont(statusFont);
    const int widths[5] = {50, 50, 80, 50, 50};
    // The first four panels have fixed widths; the fifth has a stretch of 1 and takes the rest of
    // the bar.
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel(status);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(i == 4 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        label->setMinimumWidth(widths[i]);
        if (i < 4)
            label->setFixedWidth(widths[i]);
        status->addWidget(label, i == 4 ? 1 : 0);
        StatusPanels[size_t(i)] = label;
    }

    // A child of the window outside the layouts, so it can float over the other controls; it stays
    // hidden until it is needed.
    PanelWordInfo = new QFrame(this);
    PanelWordInfo->setObjectName("PanelWordInfo");
    PanelWordInfo->setFrameStyle(QFrame::Box | QFrame::Plain);
    PanelWordInfo->setLineWidth(2);
    PanelWordInfo->setGeometry(0, 0, 161, 81);
    auto *wl = new QVBoxLayout(PanelWordInfo);
    wl->setContentsMargins(2, 2, 2, 2);
    wl->setSpacing(0);
    LabelWordInfo = new QLabel(PanelWordInfo);
    LabelWordInfo->setAlignment(Qt::AlignCenter);
    LabelWordInfo->setAutoFillBackground(true);
    LabelWordInfo->setStyleSheet("QLabel { color: navy; background: #A6CAF0; font-family: Arial; font-size: 12px; }");
    MemoWInfo = new QPlainTextEdit(PanelWordInfo);
    MemoWInfo->setReadOnly(true);
    MemoWInfo->setFrameShape(QFrame::NoFrame);
    wl->addWidget(LabelWordInfo);
    wl->addWidget(MemoWInfo, 1);
    PanelWordInfo->hide();

    FindDialog = new TFindReplaceDialog(this, false);
    ReplaceDialog = new TFindReplaceDialog(this, true);
    // The search counter restarts whenever the dialog is shown.
    FindDialog->OnShow = [this] { FindDialog->Tag = 0; };
    FindDialog->OnFind = [this] { FindDialogFind(); };
    ReplaceDialog->OnShow = [this] { ReplaceDialog->Tag = 0; };
    ReplaceDialog->OnFind = [this] { ReplaceDialogFind(); };
    ReplaceDialog->OnReplace = [this] { ReplaceDialogReplace(); };
}

// Measures from the panel's bottom edge: at a height of 500 the 17-pixel gauges start at 456 and
// 476, leaving 3 pixels between them and 7 below.
void TFormDocSpecialSet::PlaceGauges()
{
    const int h = Panel1->height();
    wbInform->setGeometry(0, 0, Panel1->width(), h);
    ggSpecSet1->move(35, h - 44);
    ggSpecSet2->move(35, h - 24);
}

void TFormDocSpecialSet::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    PlaceGauges();
}

void TFormDocSpecialSet::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    // ActivationChange also arrives when the window loses activation, hence the second test.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFormDocSpecialSet::FormActivate()
{
    if (TFormDebug *d = GetFormDebug())
        d->hide();
    ReloadChangedPages();
    // ActiveEditor can be null: it starts so, and closeEvent passes null to SetActiveEditor.
    if (ActiveEditor)
        ActiveEditor->setFocus();
}

void TFormDocSpecialSet::EventsIdle()
{
    if (FReady || FDestroyed)
        return;
    // Set before NewPage, so a call that comes in while the page is being made returns at the test
    // above.
    FReady = true;
    NewPage();
}

void TFormDocSpecialSet::ShowHtmlFile(const AnsiString &fileName)
{
    if (FileExists(fileName))
        wbInform->Navigate(fileName);
    else
        MessageDlg(Ansi("Нет файла загрузки: ") + "\r\n" + fileName, TMsgDlgType::mtWarning, mbOK);
}

void TFormDocSpecialSet::ShowHelpPage(const AnsiString &relativeName, int minWidth, bool fullHeight,
                                      const AnsiString &fragment)
{
    QList<int> sizes = Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // A positive minWidth widens the panel but does not narrow it; zero or less restores the
    // starting width of 234. With sizes 234 and 836, a minWidth of 400 gives 400 and 670.
    const int width = minWidth > 0 ? std::max(sizes.value(0), minWidth) : 234;
    Splitter1->setSizes({width, std::max(total - width, 0)});
    // Comes after setSizes, because a resize of Panel1 runs PlaceGauges, which sets the browser
    // back to the panel's own height.
    if (fullHeight)
        wbInform->resize(Panel1->width(), Pages->height());
    const AnsiString name = ProgramFolder() + "INFILES/" + relativeName;
    if (fragment.empty())
        ShowHtmlFile(name);
    else
        wbInform->Navigate(name, fragment);  // straight to the anchor, without the existence check
}

void TFormDocSpecialSet::ShowLongHint(const AnsiString &hint)
{
    ShowHintInToolWindow(nullptr, hint);
}

void TFormDocSpecialSet::EventsException(const AnsiString &message)
{
    ShowError(message);
}

void TFormDocSpecialSet::SetStatusText(int panel, const AnsiString &text)
{
    // The range test precedes the cast, which would turn -1 into a huge index.
    if (panel >= 0 && panel < 5)
        StatusPanels[size_t(panel)]->setText(ToQStringRaw(text));
}

AnsiString TFormDocSpecialSet::StatusText(int panel) const
{
    return panel >= 0 && panel < 5 ? FromQStringRaw(StatusPanels[size_t(panel)]->text()) : AnsiString();
}

// Sees the events of the whole application. Returning true consumes an event, so whatever is not
// handled here must go on to the base class; the resize of Panel1 is only observed.
bool TFormDocSpecialSet::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == Panel1 && e->type() == QEvent::Resize)
        PlaceGauges();
    if (e->type() == QEvent::StatusTip) {
        // Every long hint of the program passes here (the application's hint event): the main
        // window's go to a tool window, a tool window's to its own status bar.
        auto *w = qobject_cast<QWidget *>(watched);
        const AnsiString hint = FromQStringRaw(static_cast<QStatusTipEvent *>(e)->tip());
        if (w && w->window() == this) {
            ShowLongHint(hint);
            return true; // the main window's status panels are not a hint display
        }
        if (w && ShowHintInToolWindow(w->window(), hint))
            return true;
    }
    // Qt sends ShortcutOverride before it tries shortcuts, so HandleKeyPreview can claim a key
    // ahead of the actions. It may therefore be called for both events of one key press.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this && HandleKeyPreview(static_cast<QKeyEvent *>(e)))
            return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void TFormDocSpecialSet::closeEvent(QCloseEvent *e)
{
    // Marks the time in which FormCloseQuery may be asking the user, so TerminationRequested does
    // not start a second close. It is reset before the answer is used, so a cancelled exit can be
    // requested again.
    FClosing = true;
    const bool canClose = FormCloseQuery();
    FClosing = false;
    if (!canClose) {
        e->ignore();
        return;
    }
    e->accept();
    // what the destructor of the original window did: the editors go, then the settings are written
    SetActiveEditor(nullptr);
    SaveSettings();
}

bool TFormDocSpecialSet::ClosedByExit(const QWidget *window) const
{
    // Window and Exists may be empty, and calling an empty std::function throws, so both are
    // tested first. Exists is asked before Window, so a window that was not made is not looked up.
    for (const TToolWindowLink &w : ToolWindows)
        if (w.Window && w.Exists && w.Exists() && w.Window() == window)
            return true;
    return false;
}

void TFormDocSpecialSet::TerminationRequested()
{
    if (FClosing || FDestroyed)
        return;  // the exit is asking already
    // A question waits for its answer; a tool window the exit closes itself does not wait.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && !ClosedByExit(modal)) {
        // Looks again every 200 ms until the question is gone. The timer is bound to this and dies
        // with the window.
        QTimer::singleShot(200, this, [this] { TerminationRequested(); });
        return;
    }
    // Leads to closeEvent and its questions; if the user cancels there, the request ends and is
    // not repeated.
    close();
}
