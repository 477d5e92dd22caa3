// Writing a file in place of another, safely: the data goes to a hidden temporary beside the
// file the name stands for (a symbolic link is written through, not replaced), which is flushed
// to the disk, given the owner, group, extended attributes (ACLs among them) and mode of the file
// it replaces and renamed over it when complete. A file that has other names (hard links), or
// whose owner or attributes the process cannot give the temporary, is written in place instead:
// a copy of its old contents is kept beside it until the new contents are on the disk and is
// written back when that fails. A target that is not a regular file (a device, a FIFO, a
// socket, a folder) is refused. A signal that ends the process (SIGINT, SIGTERM, SIGHUP while
// they have their default action) removes the temporary, and waits for a write in place to
// end; the temporaries of the same target that a killed process left behind are removed when the
// target is next written. Every file the program writes goes this way.
#pragma once

#include "platform/AnsiString.h"

#include <string>
#include <string_view>

// How the target's name is taken.
enum class TFileNaming {
    Document, // as a document's path: "\", drive letters, another letter case (Paths.h)
    Exact,    // exactly as given, "\" read as "/": settings files
};

class TFileTarget {
public:
    // The name as the user gave it (1251).
    explicit TFileTarget(const AnsiString &fileName, TFileNaming naming = TFileNaming::Document);
    ~TFileTarget();                                    // removes the temporary unless committed
    TFileTarget(const TFileTarget &) = delete;
    TFileTarget &operator=(const TFileTarget &) = delete;

    // Checks the target and makes the temporary; false with the cause in Error().
    bool Open();
    // The temporary's local name, for a writer that opens it by name (another program too).
    const std::string &TempName() const { return Temp_; }
    // Writes bytes to the temporary (Open first); false with the cause.
    bool Write(std::string_view bytes);
    // Flushes the temporary to the disk, renames it over the target (or copies it into the target
    // in place) and flushes the folder; false with the cause (the temporary is then removed, the
    // target keeps its old contents).
    bool Commit();
    // Removes the temporary.
    void Discard();
    // True when the disk of the target has (next to) no room left: the likely cause of a cut
    // temporary that another program wrote.
    bool DiskFull() const;
    const AnsiString &Error() const { return Error_; }
    // The system's error number of the failure (0 while none).
    int ErrorNumber() const { return Errno_; }

private:
    bool Fail(int err, bool creating);
    bool FailWith(int err, const AnsiString &message);
    bool CommitInPlace();

    AnsiString Name_;    // as given, for messages
    TFileNaming Naming_;
    std::string Target_; // the local file the data is for, links resolved
    std::string Temp_;
    int Fd_ = -1;
    bool Exists_ = false;
    bool InPlace_ = false; // written in place: it has other links, or its owner cannot be kept
    unsigned Mode_ = 0;
    unsigned Uid_ = 0, Gid_ = 0;
    AnsiString Error_;
    int Errno_ = 0;
};

// The system's cause of a failed file operation, short and in Russian; an unknown one by its number.
AnsiString FileErrorReason(int err);
// The user's message for a file that cannot be written, by the system's cause.
AnsiString FileWriteErrorMessage(const AnsiString &fileName, int err, bool creating);
// The user's message for a file that cannot be read, by the system's cause.
AnsiString FileReadErrorMessage(const AnsiString &fileName, int err);
// Writes the bytes into the file through a TFileTarget; false with the user's message in error.
bool WriteFileSafely(const AnsiString &fileName, std::string_view bytes, AnsiString &error,
                     TFileNaming naming = TFileNaming::Document);
