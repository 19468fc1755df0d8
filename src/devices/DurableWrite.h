#pragma once

// Durable writing on the host, for the game and the bank tool alike:
// appending under a file's lock, files this program names itself opened
// without following a link, side files under the first free name, a whole
// new content written aside and put in place in one step, and flushing
// files and directories to the disk.
//
// The functions in namespace `durable` report a failure as a WriteFailure,
// which the game turns into its DeviceError (rethrowAsDeviceError) and the
// bank tool prints (what()). The older functions below them throw a
// DeviceError naming `place` directly; DeviceFiles uses them.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/DeviceError.h"

namespace questioneer {

namespace durable {

// What a failed durable write was doing.
enum class WriteStep {
    Open,          // opening or creating a file
    Read,          // reading what is copied
    Write,         // writing (or cutting back) the bytes
    Sync,          // flushing a file or a directory to the disk
    Replace,       // renaming or linking the new file into place
    Lock,          // another program kept the file locked too long
    Refused,       // the name is not a regular file of the user's own
    DanglingLink,  // a symbolic link to a missing file stands where a file is made
};

// One failure of a durable write: the step, the file and the errno (0 when
// the failure is no system error). what() says it in words for the user:
// "cannot write /x/BANK.DAT: No space left on device".
class WriteFailure : public std::runtime_error {
public:
    WriteFailure(WriteStep step, std::string path, int err);
    WriteStep step() const { return step_; }
    const std::string& path() const { return path_; }
    int error() const { return err_; }

private:
    WriteStep step_;
    std::string path_;
    int err_;
};

// The kind of DeviceError the game reports for a failure.
ErrorKind errorKindOf(const WriteFailure& failure);
[[noreturn]] void rethrowAsDeviceError(const WriteFailure& failure, std::string place);

// An open descriptor, closed with the object.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes now; the errno of a failing close(2), 0 when it closed.
    int close();

private:
    int fd_ = -1;
};

// Whether `st` is a regular file of this user's own with no second name:
// the only kind of file a name this program chose may be opened as.
bool isOwnFile(const struct stat& st);

// Whether `path` is a symbolic link a neighbour planted: one in a
// world-writable sticky directory (such as /tmp) owned neither by this user
// nor by the directory's owner. Such a link is never followed, whatever the
// kernel's fs.protected_symlinks says (the kernel's own rule, made here).
bool isPlantedLink(const std::string& path);

// Opens `path`, a name the program chose itself, never through a symbolic
// link: when missing and `create`, it is made exclusively with `mode` (the
// umask applies); an existing one is opened only when it is a regular file
// of the user's own (WriteStep::Refused otherwise, nothing read or written
// through it). `access` is O_WRONLY or O_RDWR, with O_APPEND or O_TRUNC as
// wanted. `created` (when given) says whether this call made the file.
FileHandle openOwnFile(const std::string& path, int access, bool create, mode_t mode = 0666,
                       bool* created = nullptr);

// A side file: bytes kept beside another file (.TORN, .BAK, PRINT001.TXT,
// BANK.EDIT.csv). It never replaces or writes through a file it did not make.
struct SideFile {
    FileHandle fd;
    std::string path;
    bool created = false;
};
enum class SideUse {
    New,       // only a name that is free: the file is made afresh
    AddToOwn,  // also a file of the user's own already there (appended to)
};
// The names a side file of `path` takes, in order: `path + suffix`, then
// `path + ".2" + suffix`, `path + ".3" + suffix` ...
std::string sideName(const std::string& path, std::string_view suffix, int n);
constexpr int kMaxSideNames = 999;
// Opens the first of nameFor(1) ... nameFor(limit) that can be used as
// `use` says, passing over any name that is taken by something else (a
// link, a directory, a FIFO, another user's file). The file is opened
// O_WRONLY (O_APPEND for AddToOwn). Fails (Open, naming nameFor(1)) when no
// name is left, or with the first error that is not a taken name.
SideFile openSideFile(const std::function<std::string(int)>& nameFor, int limit, SideUse use,
                      mode_t mode = 0666);
SideFile openSideFile(const std::string& path, std::string_view suffix, SideUse use,
                      mode_t mode = 0666);
// The first of the side names of `path` that is missing or a regular file of
// the user's own: where a new side file may be renamed into place.
std::string replaceableSideName(const std::string& path, std::string_view suffix);

// Gives the open file `fd` the name `name` (made, never replacing anything
// and never following a link there): a file written unnamed (O_TMPFILE), or
// `from`, a name of it, when that is given. False with errno set (EEXIST:
// the name is taken; see noHardLinks).
bool linkAs(int fd, const std::string& from, const std::string& name);

// Writes all of `bytes` at the file's offset (retrying short writes and
// EINTR). Write failure naming `path`.
void writeAll(int fd, std::string_view bytes, const std::string& path);
// Appends `bytes` at `offset` (the file's end as the caller found it under
// its lock) and flushes the file; on a failure the file is cut back to
// `offset` first, so it never keeps part of them.
void appendAt(int fd, off_t offset, std::string_view bytes, const std::string& path);
// Flushes a file (devices that cannot be flushed need not be).
void syncFile(int fd, const std::string& path);
// Flushes the directory `dir`, so that a name made or changed in it lasts.
void syncDirectory(const std::string& dir);

// Opens an existing regular file (a symbolic link to one is followed: users
// link banks on purpose) with `access` and takes its exclusive lock, waiting
// until `deadline`; the name is checked to lead to the locked file still
// (a rewrite may have put a new file under it meanwhile). Fails with Open
// (ENOENT when missing), Refused for a file that is not regular, Lock when
// another holder kept it that long.
FileHandle openLocked(const std::string& path, int access,
                      std::chrono::steady_clock::time_point deadline);

// A new file beside `target` under its hidden name (".NAME.new", or the
// first free side name of that), locked for as long as `fd` stays open, for
// a file system without unnamed files; one a kill left behind is taken over
// (emptied), one another writer holds is waited for until `deadline`.
// `aside` receives the name.
FileHandle openNamedAside(const std::string& target, mode_t mode, std::string& aside,
                          std::chrono::steady_clock::time_point deadline);

// A new file to be written aside beside `target`: unnamed (`aside` left
// empty) where the file system has unnamed files, else as openNamedAside;
// locked either way.
FileHandle openAsideFile(const std::string& target, mode_t mode, std::string& aside,
                         std::chrono::steady_clock::time_point deadline);

// A whole new content for `target`, written aside beside it and put in its
// place in one step by commit(): flushed, renamed over `target`, the
// directory flushed; so `target` holds the old bytes or the new ones whole.
// The new file is written unnamed where the file system allows it, and gets
// its hidden name (".NAME.new", or the first free side name of that) only
// just before the rename, so a kill leaves at most that one file aside,
// which the next replacement of the same target takes over. Given up
// (destroyed without commit) nothing of it stays. The aside file is locked:
// two replacements of one target name it one after the other.
class Replacement {
public:
    // `mode`: the new file's permissions (the umask applies).
    explicit Replacement(std::string target, mode_t mode = 0666,
                         std::chrono::seconds lockWait = std::chrono::seconds(10));
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    int fd() const { return fd_.get(); }
    const std::string& target() const { return target_; }
    // The hidden name: known from the start where the file system has no
    // unnamed files, from the commit on otherwise.
    const std::string& asidePath() const { return aside_; }
    // Buffered; written out by commit() at the latest.
    void write(std::string_view bytes);
    // Writes out what is buffered and flushes the new file to the disk, so
    // that nothing is left for commit() to fail at but putting it in place.
    void sync();
    void commit();

private:
    void flush();
    void nameAside();

    std::string target_;
    std::string aside_;
    FileHandle fd_;
    std::chrono::steady_clock::time_point deadline_;
    std::string buffer_;
    bool named_ = false;
    bool committed_ = false;
};

}  // namespace durable

// The directory of a host path: "." for a bare name, "/" for one at the root.
std::string directoryOf(const std::string& path);
// Fails an opening of `hostPath` with errno `err`. ENOENT names a missing
// file only when its directory is there, and a missing path otherwise.
[[noreturn]] void failOpenPath(int err, const std::string& hostPath, const std::string& place);

// Takes the exclusive advisory lock of the open file `fd`, waiting until
// `deadline` at most; false when another holder kept it that long. A file
// system without locks has nothing to wait for.
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline);
// Whether the name still leads to the open file: a writer that waited for
// the lock may find the file removed or replaced by its former holder (a
// rewrite renames a new bank into place while it holds the old one's lock).
bool stillNamed(int fd, const std::string& hostPath);
// Errors of link(2) that say the file system has no hard links (FAT, exFAT).
bool noHardLinks(int err);

// Where an append starts: the first Ctrl+Z of the last 128 bytes, or the
// end. `tail` receives the bytes from there on.
off_t appendStart(int fd, off_t size, std::string& tail, const std::string& place);
// Reads bytes.size() bytes at `offset`, fewer where the file ends first
// (`bytes` is cut to what was read).
void readAt(int fd, std::string& bytes, off_t offset, const std::string& place);
void writeAll(int fd, std::string_view bytes, const std::string& place);

// Appends the bytes about to be cut off the end of `hostPath` to the side
// file named `hostPath + suffix` (or the first free side name, where that
// one is taken by anything but a file of the user's own; created if
// missing, each piece ended by a line end), and makes sure they are on the
// disk before anything is cut. The side file's name.
std::string keepCutBytes(const std::string& hostPath, std::string_view suffix,
                         std::string_view bytes, const std::string& place);

// Flushes an open file to the disk; devices such as /dev/full cannot be
// synchronised and need not be.
void syncFile(int fd, const std::string& place);
// Flushes a directory to the disk, so that a name made or changed in it
// lasts; a file system that cannot synchronise a directory has nothing to
// flush. False, with errno set, when it could not be flushed.
bool flushDirectory(const std::string& dir);
// The same, a failure thrown as a DeviceError naming `place`.
void syncDirectory(const std::string& dir, const std::string& place);

}  // namespace questioneer
