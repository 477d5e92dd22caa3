/*
 * Checks that requests to open a page or file and to switch the keyboard layout go into lists a
 * test can read. The Clear calls empty a list and start recording; the Stop calls end it, so both
 * tests begin and finish with one.
 */
#include "platform/Shell.h"

#include "platform/Keyboard.h"

#include <gtest/gtest.h>

TEST(Shell, OffscreenRunsOnlyRecordRequests)
{
    StopShellOpenRecording();
    EXPECT_TRUE(ShellOpen("https://example.org/unrecorded"));
    EXPECT_TRUE(ShellOpenRequests().empty()) << "nothing is kept unless a test asks for it";
    ClearShellOpenRequests();
    EXPECT_FALSE(ShellOpenEnabled()) << "tests run offscreen: nothing may open on a desktop";
    EXPECT_TRUE(ShellOpen("https://example.org/page"));
    EXPECT_TRUE(ShellOpen("C:\\Docs\\help.htm"));
    // An empty target fails but is still listed.
    EXPECT_FALSE(ShellOpen(""));
    EXPECT_EQ(ShellOpenRequests(), (std::vector<AnsiString>{"https://example.org/page", "C:\\Docs\\help.htm", ""}));
    ClearShellOpenRequests();
    EXPECT_TRUE(ShellOpenRequests().empty());
    StopShellOpenRecording();
}

TEST(Keyboard, LayoutSwitchesAreRecorded)
{
    StopKeyboardLayoutRecording();
    LoadKeyboardLayout("00000419");
    EXPECT_EQ(ActiveKeyboardLayoutId(), 1049);  // the switch itself always happens
    EXPECT_TRUE(KeyboardLayoutRequests().empty());
    ClearKeyboardLayoutRequests();
    LoadKeyboardLayout("00000419");
    // The id is the hexadecimal name as a number: 0x0419 = 1049, 0x0409 = 1033.
    EXPECT_EQ(ActiveKeyboardLayoutId(), 1049);
    LoadKeyboardLayout("00000409");
    EXPECT_EQ(ActiveKeyboardLayoutId(), 1033);
    // A name that is no number keeps the old layout, yet the request is listed.
    LoadKeyboardLayout("junk");
    EXPECT_EQ(ActiveKeyboardLayoutId(), 1033);
    EXPECT_EQ(KeyboardLayoutRequests(), (std::vector<AnsiString>{"00000419", "00000409", "junk"}));
    StopKeyboardLayoutRecording();
}
