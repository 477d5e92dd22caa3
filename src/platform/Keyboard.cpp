/*
 * Keeps one process-wide state, created on first use: the active language id and, while recording
 * is on, the list of layout texts asked for.
 */
#include "platform/Keyboard.h"

#include <charconv>

namespace {

struct State {
    int Active = 1033;
    bool Recording = false;
    std::vector<AnsiString> Requests;
};

State &Kbd()
{
    static State s;
    return s;
}

} // namespace

void LoadKeyboardLayout(const AnsiString &layoutId)
{
    if (Kbd().Recording)
        Kbd().Requests.push_back(layoutId);
    unsigned id = 0;
    auto res = std::from_chars(layoutId.data(), layoutId.data() + layoutId.size(), id, 16);
    // The text is hexadecimal: "00000419" is 0x419, so 1049. Unreadable text or a zero low word
    // keeps the active id.
    if (res.ec == std::errc() && res.ptr == layoutId.data() + layoutId.size() && (id & 0xFFFF) != 0)
        Kbd().Active = int(id & 0xFFFF);
}

int ActiveKeyboardLayoutId()
{
    return Kbd().Active;
}

const std::vector<AnsiString> &KeyboardLayoutRequests()
{
    return Kbd().Requests;
}

void ClearKeyboardLayoutRequests()
{
    Kbd().Requests.clear();
    Kbd().Recording = true;
}

void StopKeyboardLayoutRecording()
{
    Kbd().Recording = false;
    Kbd().Requests.clear();
}
