// Shared set-up of the generator window tests: a temporary program folder, scripted message
// boxes, answered modal forms, shell opens recorded only, fresh models, and every window freed
// afterwards.
#pragma once

#include "../generator/GeneratorTestUtil.h"

#include "generator/SelectDocShow.h"
#include "generator/ShowfileC.h"
#include "generator/SpecSetParamsWindow.h"
#include "generator/SpecSetScaleRect.h"
#include "platform/Events.h"
#include "platform/ModalForms.h"
#include "platform/PrintJob.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtrContext.h"

#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QDialog>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace scx_test {

class GenWinTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TScriptedDialogsGuard Dialogs;
    std::vector<std::string> ModalShown; // class names of the modal forms shown
    std::deque<std::function<int(QDialog &)>> ModalAnswers;

    void SetUp() override
    {
        SetProgramFolder(Ansi(Dir.path().toStdString()));
        SetShellOpenEnabled(false);
        ClearShellOpenRequests();
        DocumentParams() = TSpecSetParams();
        GeneratorState() = TGeneratorState();
        // Windows of earlier tests set shared values (the enlarged-text editor sets the zoom
        // size to 10): each test starts from the values of a fresh program.
        SavedContext = GeneratorContext();
        GeneratorContext() = TGeneratorContext();
        SetEscPressed(false);
        Saved = SetModalFormHook([this](QDialog &d) {
            ModalShown.push_back(d.metaObject()->className());
            if (ModalAnswers.empty())
                return int(mrCancel);
            auto f = std::move(ModalAnswers.front());
            ModalAnswers.pop_front();
            return f(d);
        });
    }

    void TearDown() override
    {
        CloseGeneratorWindows(3);
        delete FormSelectDocShow;
        delete FormSpecSetScaleEdit;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetModalFormHook(Saved);
        SetProcessMessagesHook({});
        SetPrintJobFactory({});
        SetProgramFolder("");
        TFormShowFileC::MaxKeptImages = 16;
        GeneratorState() = TGeneratorState();
        DocumentParams() = TSpecSetParams();
        GeneratorContext() = SavedContext;
    }

    // The page-choice dialog's answer: "" all pages, else the range typed.
    void AnswerPages(const std::string &range)
    {
        ModalAnswers.push_back([range](QDialog &d) {
            auto &f = dynamic_cast<TFormSelectDocShow &>(d);
            f.rgSelectSpan->SetItemIndex(range.empty() ? 0 : 1);
            f.rgSelectSpanClick();
            f.edSpan->SetText(Ansi(range));
            return int(mrOk);
        });
    }

    // Shows the document through the Show command, choosing the pages.
    TGenerateResult Show(const std::vector<std::string> &doc, const std::string &range = "")
    {
        AnswerPages(range);
        return ShowDocument(Doc(doc), Ansi(Dir.filePath("doc.txt").toStdString()));
    }

    std::string FilePath(const char *name) const { return Dir.filePath(name).toStdString(); }

private:
    TModalFormHook Saved;
    TGeneratorContext SavedContext;
};

inline void Click(QWidget *w, QPoint at)
{
    const QPointF p(at), g(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

inline void DoubleClickAt(QWidget *w, QPoint at)
{
    const QPointF p(at), g(w->mapToGlobal(at));
    Click(w, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

inline void Key(QWidget *w, int key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
}

} // namespace scx_test
