// A main window over a program folder of its own (a temporary folder with INFILES and MAKETS),
// with scripted dialogs; the start page is made as at the first idle moment.
#pragma once

#include "app/DocSpecialSet.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "table/UtableExtr.h"
#include "util/UfuncExtrContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// Closes the table window, if one was made, as the program's exit does, unsaved edits dropped.
inline void CloseTableWindowForGood()
{
    if (!FormUTable)
        return;
    FormUTable->Editor.SetModified(false);
    FormUTable->ExitResult = TExitResult::ApplicationExiting;
    QCloseEvent close;  // also when hidden
    QCoreApplication::sendEvent(FormUTable, &close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        Folder = FromLocalFileName(Temp.path()) + "/";
        ForceDirectories(Folder + "INFILES");
        ForceDirectories(Folder + "MAKETS");
        WriteWholeFile(Folder + "INFILES/_annot.htm",
                       Ansi("<html><body><p>О редакторе</p></body></html>"));
        SetProgramFolder(Folder);
        GeneratorContext() = TGeneratorContext(); // the shared values of a fresh program
    }
    void TearDown() override
    {
        Form.reset();
        SetProgramFolder({});
        GeneratorContext() = SavedContext;
    }
    // Makes the window; the start page follows at once.
    TFormDocSpecialSet &Make()
    {
        Form = std::make_unique<TFormDocSpecialSet>();
        Form->EventsIdle();
        return *Form;
    }
    AnsiString WriteDoc(const AnsiString &name, const AnsiString &text)
    {
        const AnsiString full = Folder + name;
        // exactly this name: the platform's writer would match another file's letter case
        QDir().mkpath(PlainLocalFileName(ExtractFilePath(full)));
        QFile f(PlainLocalFileName(full));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        return full;
    }
    // Opens a new file holding the text and returns its editor.
    TZevSyntaxMemo *OpenDoc(const AnsiString &name, const AnsiString &text)
    {
        EXPECT_TRUE(Form->OpenFile(WriteDoc(name, text)));
        return Form->ActiveEditor;
    }
    std::vector<AnsiString> MessageTexts()
    {
        std::vector<AnsiString> t;
        for (const auto &m : Dlg->Messages)
            t.push_back(m.Text);
        return t;
    }

    TScriptedDialogsGuard Dlg;
    TGeneratorContext SavedContext = GeneratorContext();
    QTemporaryDir Temp;
    AnsiString Folder;
    std::unique_ptr<TFormDocSpecialSet> Form;
};
