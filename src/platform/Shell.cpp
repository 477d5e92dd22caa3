#include "platform/Shell.h"

#include "platform/Paths.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <cctype>
#include <optional>

namespace {

struct State {
    std::optional<bool> Enabled;
    bool Recording = false;
    std::vector<AnsiString> Requests;
};

State &Sh()
{
    static State s;
    return s;
}

// "scheme:" of at least two letters (one letter is a drive).
bool HasScheme(const AnsiString &s)
{
    size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

} // namespace

bool ShellOpenEnabled()
{
    if (!Sh().Enabled) {
        QString platform = QGuiApplication::platformName();
        return !(platform == "offscreen" || platform == "minimal" || platform.isEmpty());
    }
    return *Sh().Enabled;
}

void SetShellOpenEnabled(bool enabled)
{
    Sh().Enabled = enabled;
}

bool ShellOpen(const AnsiString &target)
{
    if (Sh().Recording)
        Sh().Requests.push_back(target);
    if (target.empty())
        return false;
    if (!ShellOpenEnabled())
        return true;
    QUrl url = HasScheme(target) ? QUrl(ToQStringRaw(target)) : QUrl::fromLocalFile(LocalFileName(target));
    return QDesktopServices::openUrl(url);
}

const std::vector<AnsiString> &ShellOpenRequests()
{
    return Sh().Requests;
}

void ClearShellOpenRequests()
{
    Sh().Requests.clear();
    Sh().Recording = true;
}

void StopShellOpenRecording()
{
    Sh().Recording = false;
    Sh().Requests.clear();
}
