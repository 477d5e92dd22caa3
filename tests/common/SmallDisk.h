// A disk that really fills: a tmpfs of a few kilobytes mounted on a folder while the object
// lives. Mounting needs root (CAP_SYS_ADMIN); where it is not allowed Ready() is false, and the
// test skips.
#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace scx_test {

class TSmallDisk {
public:
    TSmallDisk(const QString &folder, size_t bytes) : Folder_(QFile::encodeName(folder).toStdString())
    {
        if (mkdir(Folder_.c_str(), 0777) != 0 && errno != EEXIST)
            return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        Ready_ = mount("scx-small-disk", Folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
    }
    ~TSmallDisk()
    {
        if (Ready_)
            umount2(Folder_.c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Ready() const { return Ready_; }

private:
    std::string Folder_;
    bool Ready_ = false;
};

} // namespace scx_test
