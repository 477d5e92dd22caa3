// A folder in which no file can be created, also for root (which ignores permission bits):
// mode 0555 and, where that is not enough, the immutable attribute. Undone on destruction.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct TLockedFolder {
    std::string Path;
    bool Immutable = false;
    explicit TLockedFolder(const std::string &P) : Path(P)
    {
        chmod(Path.c_str(), 0555);
        if (access(Path.c_str(), W_OK) == 0)
            Immutable = std::system(("chattr +i '" + Path + "' 2>/dev/null").c_str()) == 0;
    }
    ~TLockedFolder()
    {
        if (Immutable)
            std::system(("chattr -i '" + Path + "'").c_str());
        chmod(Path.c_str(), 0755);
    }
    bool Locked() const
    {
        const std::string probe = Path + "/probe";
        FILE *f = std::fopen(probe.c_str(), "w");
        if (!f)
            return true;
        std::fclose(f);
        std::remove(probe.c_str());
        return false;
    }
};
