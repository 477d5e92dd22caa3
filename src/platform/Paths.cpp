/*
 * Maps Windows-style document paths to local ones and checks, reads and manages files and folders
 * through them. MapDocumentPath finds the start folder, joins and resolves the parts, then
 * searches for names spelled in another case; LocalFileName wraps it for the checks that take a
 * document name. The Extract functions and ChangeFileExt work on the text alone. Drive roots are
 * shared by the whole process, so one has to be set before paths on its drive are mapped.
 */
#include "platform/Paths.h"

#include "platform/FileSize.h"
#include "platform/FileTarget.h"
#include "platform/Numbers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cctype>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::array<AnsiString, 26> &DriveRoots()
{
    static std::array<AnsiString, 26> roots;
    return roots;
}

// A colon counts only behind a drive letter: in "C:a.txt" it divides, in "12:30.txt" it is part of
// the name.
bool IsDelimiter(const AnsiString &s, size_t i)
{
    char c = s[i];
    return c == '\\' || c == '/' || (c == ':' && i == 1 && std::isalpha(static_cast<unsigned char>(s[0])));
}

// Index of the last path delimiter, or npos.
size_t LastDelimiter(const AnsiString &s)
{
    for (size_t i = s.size(); i-- > 0;)
        if (IsDelimiter(s, i))
            return i;
    return AnsiString::npos;
}

// Resolves "." and ".." on the text alone, without looking at links: "a//b/./c/../d" gives a, b,
// d. A ".." with nothing before it is dropped, so the result never climbs above the root.
std::vector<AnsiString> SplitComponents(std::string_view s)
{
    std::vector<AnsiString> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t slash = s.find('/', start);
        if (slash == std::string_view::npos)
            slash = s.size();
        AnsiString part(s.substr(start, slash - start));
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    return parts;
}

// The entry of folder whose name equals name ignoring case; empty when none.
QString FindIgnoringCase(const QString &folder, const QString &name)
{
    QDir dir(folder);
    // Sorted by name, so the choice does not depend on disk order when several entries differ only
    // in case.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

} // namespace

// The folder is kept as given and mapped only when a path uses it; an empty one puts the drive
// back to "/".
void SetDriveRoot(char letter, const AnsiString &folder)
{
    int c = std::toupper(static_cast<unsigned char>(letter));
    if (c < 'A' || c > 'Z')
        return;
    DriveRoots()[size_t(c - 'A')] = folder;
}

AnsiString MapDocumentPath(const AnsiString &path, const AnsiString &baseFolder)
{
    AnsiString s = path;
    for (char &c : s)
        if (c == '\\')
            c = '/';
    AnsiString root;  // absolute start folder
    std::string_view rest = s;
    // With "/srv/c" set for C, "C:\a.txt" becomes "/srv/c/a.txt"; with nothing set, "/a.txt".
    // "C:a.txt" has no slash behind the colon, so root stays empty and the base folder is used.
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
        rest.remove_prefix(2);
        if (!rest.empty() && rest.front() == '/') {
            const AnsiString &r = DriveRoots()[size_t(std::toupper(static_cast<unsigned char>(s[0])) - 'A')];
            root = r.empty() ? AnsiString("/") : r;
        }
    } else if (!s.empty() && s[0] == '/') {
        root = "/";
    }
    if (root.empty()) {
        // The inner call gets no base folder, so a relative base is itself taken from the current
        // folder.
        AnsiString base = baseFolder.empty() ? GetCurrentDir() : MapDocumentPath(baseFolder);
        root = base;
    } else if (root != "/") {
        root = MapDocumentPath(root);
    }
    // root is absolute and already mapped; join and resolve "." and "..".
    AnsiString joined;
    for (const auto &p : SplitComponents(root + "/" + AnsiString(rest))) {
        joined += '/';
        joined += p;
    }
    if (joined.empty())
        joined.push_back('/');

    // Joining loses a closing slash; it is noted here and put back at the end, except for the bare
    // root, which has it already.
    const bool trailing = !rest.empty() && rest.back() == '/' && joined != "/";
    QString local = ToQStringRaw(joined);
    if (!QFileInfo::exists(local)) {
        // Case-insensitive lookup, component by component, while the folders are found.
        QString current = "/";
        std::vector<AnsiString> comps = SplitComponents(joined);
        size_t i = 0;
        for (; i < comps.size(); ++i) {
            QString name = ToQStringRaw(comps[i]);
            QString candidate = current + (current.endsWith('/') ? "" : "/") + name;
            if (!QFileInfo::exists(candidate)) {
                QString found = FindIgnoringCase(current, name);
                if (found.isEmpty())
                    break;
                candidate = current + (current.endsWith('/') ? "" : "/") + found;
            }
            current = candidate;
        }
        // Parts from the first one not found are appended as asked, so a new file lands in the
        // existing folder: "/HOME/u/New.txt" gives "/home/u/New.txt" when only "/home/u" exists.
        for (; i < comps.size(); ++i)
            current += (current.endsWith('/') ? "" : "/") + ToQStringRaw(comps[i]);
        joined = FromQStringRaw(current);
    }
    if (trailing)
        joined += "/";
    return joined;
}

QString LocalFileName(const AnsiString &path)
{
    return ToQStringRaw(MapDocumentPath(path));
}

QString PlainLocalFileName(const AnsiString &path)
{
    QString s = ToQStringRaw(path);
    s.replace(QChar('\\'), QChar('/'));
    return s;
}

AnsiString FromLocalFileName(const QString &localName)
{
    return FromQStringRaw(localName);
}

AnsiString ExtractFilePath(const AnsiString &name)
{
    size_t i = LastDelimiter(name);
    return i == AnsiString::npos ? AnsiString() : name.substr(0, i + 1);
}

AnsiString ExtractFileDir(const AnsiString &name)
{
    size_t i = LastDelimiter(name);
    if (i == AnsiString::npos)
        return {};
    // Keep the delimiter of a root ("/", "C:\", "C:") so the folder stays the same folder.
    if (i == 0 || IsDelimiter(name, i - 1) || name[i] == ':')
        return name.substr(0, i + 1);
    return name.substr(0, i);
}

AnsiString ExtractFileName(const AnsiString &name)
{
    size_t i = LastDelimiter(name);
    return i == AnsiString::npos ? name : name.substr(i + 1);
}

AnsiString ExtractFileExt(const AnsiString &name)
{
    size_t d = LastDelimiter(name);
    size_t dot = name.rfind('.');
    // A dot before the last delimiter belongs to a folder: "v1.2/readme" has no extension.
    if (dot == AnsiString::npos || (d != AnsiString::npos && dot < d))
        return {};
    return name.substr(dot);
}

AnsiString ChangeFileExt(const AnsiString &name, const AnsiString &ext)
{
    size_t d = LastDelimiter(name);
    size_t dot = name.rfind('.');
    if (dot == AnsiString::npos || (d != AnsiString::npos && dot < d))
        return name + ext;
    return name.substr(0, dot) + ext;
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString &path)
{
    // Empty stays empty: a slash added to it would name the root folder.
    if (path.empty() || path.back() == '/' || path.back() == '\\')
        return path;
    return path + "/";
}

bool FileExists(const AnsiString &name)
{
    if (name.empty())
        return false;
    QFileInfo fi(LocalFileName(name));
    return fi.exists() && fi.isFile();
}

bool DirectoryExists(const AnsiString &name)
{
    // MapDocumentPath turns an empty name into the current folder, so without this test the answer
    // would be true.
    if (name.empty())
        return false;
    return QFileInfo(LocalFileName(name)).isDir();
}

bool ForceDirectories(const AnsiString &name)
{
    if (name.empty())
        return false;
    return QDir().mkpath(LocalFileName(name));
}

bool DeleteFile(const AnsiString &name)
{
    return !name.empty() && QFile::remove(LocalFileName(name));
}

AnsiString GetCurrentDir()
{
    // Must not go through MapDocumentPath, which calls this function for relative paths.
    AnsiString dir = FromLocalFileName(QDir::currentPath());
    return IncludeTrailingPathDelimiter(dir);
}

bool SetCurrentDir(const AnsiString &folder)
{
    return !folder.empty() && QDir::setCurrent(LocalFileName(folder));
}

// Gives 0 when the folder can be entered, else the errno value that says why. Entering needs
// execute permission; the right to list the folder is not tested.
int FolderAccessError(const AnsiString &folder)
{
    if (folder.empty())
        return ENOENT;
    const QByteArray local = QFile::encodeName(LocalFileName(folder));
    struct stat st {};
    if (stat(local.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return access(local.constData(), X_OK) == 0 ? 0 : errno;
}

std::optional<std::string> ReadWholeFile(const AnsiString &name, int *error)
{
    int ignored = 0;
    int &err = error ? *error : ignored;
    err = ENOENT;
    if (name.empty())
        return std::nullopt;
    const int fd = open(QFile::encodeName(LocalFileName(name)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string data;
    struct stat st {};
    // Opening a folder for reading succeeds, so EISDIR is set here before any read.
    err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    // The size only reserves room: files under /proc may report 0 bytes yet have content, so the
    // loop goes on until read returns 0.
    if (!err && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(size_t(st.st_size));
    std::vector<char> buf(size_t(1) << 16);
    while (!err) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n > 0)
            data.append(buf.data(), size_t(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            err = errno; // EIO from /proc/self/mem, a failing disk
    }
    close(fd);
    // A read that failed halfway gives nothing, not the part read so far.
    if (err)
        return std::nullopt;
    return data;
}

std::optional<int64_t> FileByteSize(const AnsiString &name)
{
    if (name.empty())
        return std::nullopt;
    QFileInfo fi(LocalFileName(name));
    if (!fi.exists() || !fi.isFile())
        return std::nullopt;
    return int64_t(fi.size());
}

AnsiString FileTooLargeReason(const AnsiString &name, int64_t limit)
{
    const std::optional<int64_t> size = FileByteSize(name);
    if (!size || *size <= limit)
        return {};
    return Ansi("размер файла ") + SizeOverLimit(*size, limit);
}

// An empty result also covers a name that stat cannot find, so it does not prove that a file is
// there.
AnsiString NotAFileReason(const AnsiString &name)
{
    struct stat st {};
    if (name.empty() || ::stat(QFile::encodeName(LocalFileName(name)).constData(), &st) != 0)
        return {};
    return NotAFileReasonOfMode(unsigned(st.st_mode));
}

AnsiString NotAFileReasonOfMode(unsigned mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return Ansi("это папка, а не файл");
    if (S_ISFIFO(mode))
        return Ansi("это именованный канал, а не файл");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Ansi("это устройство, а не файл");
    if (S_ISSOCK(mode))
        return Ansi("это сокет, а не файл");
    return Ansi("это не обычный файл");
}

AnsiString SizeOverLimit(int64_t size, int64_t limit)
{
    // Rounds up, so a size just over a whole limit shows as larger: 10485761 bytes against
    // 10485760 read as 11 and 10.
    auto megabytes = [](int64_t bytes) { return IntToStr((bytes + (int64_t(1) << 20) - 1) >> 20) + Ansi(" МБ"); };
    return megabytes(size) + Ansi(" больше допустимого (") + megabytes(limit) + ")";
}

// std::hash is sure to repeat its result only within one run of the program, so digests are for
// comparing in memory, not for storing. Different bytes may share one.
size_t BytesDigest(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

std::optional<size_t> FileDigest(const AnsiString &name)
{
    const std::optional<std::string> data = ReadWholeFile(name);
    if (!data)
        return std::nullopt;
    return BytesDigest(*data);
}

bool WriteWholeFile(const AnsiString &name, std::string_view bytes)
{
    AnsiString error;
    return WriteFileSafely(name, bytes, error);
}

bool FileIsBusy(const AnsiString &name, bool forWrite)
{
    if (name.empty())
        return true;
    QByteArray local = QFile::encodeName(LocalFileName(name));
    QFileInfo fi(QString::fromLocal8Bit(local));
    if (fi.isDir())
        return true;
    if (!fi.exists()) {
        // A missing file cannot be read, but it can be written when its folder allows new entries,
        // which takes both write and execute permission.
        if (!forWrite)
            return true;
        QByteArray folder = QFile::encodeName(fi.absolutePath());
        return !QFileInfo(fi.absolutePath()).isDir() || access(folder.constData(), W_OK | X_OK) != 0;
    }
    return LocalFileBusyError(fi.filePath(), forWrite) != 0;
}

int LocalFileBusyError(const QString &localName, bool forWrite)
{
    const QByteArray local = QFile::encodeName(localName);
    // Without O_CREAT and O_TRUNC the test neither makes nor empties a file; O_NONBLOCK keeps open
    // from waiting for the other end of a named pipe.
    int fd = open(local.constData(), (forWrite ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    // A lock held by another process (fcntl locks, as office programs use) makes the file busy.
    struct flock lk {};
    // A write lock conflicts with any other lock, a read lock only with a write lock; start 0 and
    // length 0 cover the whole file.
    lk.l_type = forWrite ? F_WRLCK : F_RDLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;
    // F_GETLK takes no lock: it fills lk with a conflicting one, or sets l_type to F_UNLCK when
    // there is none.
    bool locked = fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    close(fd);
    return locked ? EBUSY : 0;
}

AnsiString FileBusyMessage(const AnsiString &name)
{
    return Ansi("Файл ") + name + "\r\n" + Ansi("занят другим Приложением");
}
