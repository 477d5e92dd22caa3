/*
 * Checks that ProcessMessages runs pending events and returns the Esc state, and that a hook can
 * stand in for the event processing. Flag and hook outlive a test, so both are put back.
 */
#include "platform/Events.h"

#include <gtest/gtest.h>

#include <QTimer>

// Long work polls ProcessMessages(); an Esc handler that runs during it stops the work.
TEST(Events, PendingEventsRunAndEscStopsALoop)
{
    SetEscPressed(false);
    int handled = 0;
    QTimer::singleShot(0, [&] {
        ++handled;
        SetEscPressed(true);  // what a window's Esc handler does
    });
    int pages = 0;
    // The bound of 1000 ends the loop even if Esc never arrives.
    while (pages < 1000 && !ProcessMessages())
        ++pages;
    EXPECT_EQ(handled, 1);
    EXPECT_LT(pages, 1000);
    EXPECT_TRUE(EscPressed());
    SetEscPressed(false);
    EXPECT_FALSE(ProcessMessages());
}

TEST(Events, InstalledHookReplacesEventProcessing)
{
    SetEscPressed(false);
    int calls = 0;
    auto previous = SetProcessMessagesHook([&] {
        if (++calls == 3)
            SetEscPressed(true);
    });
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_FALSE(ProcessMessages());
    EXPECT_FALSE(ProcessMessages());
    // The hook sets the flag during this third call, so the flag must be read after the hook runs.
    EXPECT_TRUE(ProcessMessages());
    EXPECT_FALSE(timerRan) << "the hook replaces the real processing";
    SetProcessMessagesHook(previous);
    SetEscPressed(false);
    ProcessMessages();
    EXPECT_TRUE(timerRan);
}
