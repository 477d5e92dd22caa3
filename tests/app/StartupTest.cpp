#include "app/DocSpecialSet.h"

#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(Startup, MainWindowCaption)
{
    TScriptedDialogsGuard dialogs;
    TFormDocSpecialSet form;
    EXPECT_EQ(FromQStringRaw(form.windowTitle()), Ansi("РЕДАКТОР   НЕТЕКСТОВЫХ   PDF_ ДОКУМЕНТОВ  Scriptorix 4.0"));
}

// The real program starts offscreen, shows its window and ends cleanly when the window closes.
TEST(Startup, ProgramStartsAndQuitsCleanly)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SCRIPTORIX_QUIT_AFTER_MS", "300");
    program.setProcessEnvironment(env);
    program.start(SCX_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();
    ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not quit by itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
