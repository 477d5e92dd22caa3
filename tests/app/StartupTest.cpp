/*
 * Checks the start of the program at three levels: the main window built inside the test, the real
 * executable run as a child process, and the splash with its scrolling title. The tests share no
 * state, so they can run in any order. Only the child process test depends on the built program
 * and on time limits.
 */
#include "app/DocSpecialSet.h"
#include "app/ULogoEd.h"

#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(Startup, MainWindowCaption)
{
    // Declared before the form, so it is destroyed after it and still covers the form's
    // destructor.
    TScriptedDialogsGuard dialogs;
    TFormDocSpecialSet form;
    EXPECT_EQ(FromQStringRaw(form.windowTitle()), Ansi("РЕДАКТОР   НЕТЕКСТОВЫХ   PDF_ ДОКУМЕНТОВ  Scriptorix 4.0"));
}

// The real program starts offscreen, with and without its splash, shows its window and ends
// cleanly when the window closes.
TEST(Startup, ProgramStartsAndQuitsCleanly)
{
    for (const QStringList &args : {QStringList{}, QStringList{"--no-splash"}}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIPTORIX_QUIT_AFTER_MS", "300");
        program.setProcessEnvironment(env);
        program.start(SCX_PROGRAM, args);
        ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();
        ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not quit by itself";
        // Checked before the exit code, which means something only after a normal exit.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

TEST(Startup, SplashTitleScrollsAndComesBackAfterOneTurn)
{
    const AnsiString title = "Scriptorix   Scriptorix   ";
    AnsiString t = title;
    t = RotateTitle(t);
    EXPECT_EQ(t, "criptorix   Scriptorix   S");
    // Starts at 1 because one step is already done: 25 more make the 26 of a full turn.
    for (size_t i = 1; i < title.size(); ++i)
        t = RotateTitle(t);
    EXPECT_EQ(t, title);
    TFormULogoEd splash;
    EXPECT_EQ(splash.TitleText(), title);
    EXPECT_TRUE(splash.Timer1.isActive());
    EXPECT_EQ(splash.Timer1.interval(), 200);
    // Called directly, so one step is tested without waiting 200 ms for the timer.
    splash.Timer1Timer();
    EXPECT_EQ(splash.TitleText(), "criptorix   Scriptorix   S");
}

