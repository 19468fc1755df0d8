#pragma once

// Durable writing on the host: appending under a file's lock, reading and
// writing whole, keeping bytes before they are cut off, files written aside
// under a hidden name, and flushing files and directories to the disk.
// Failures are thrown as a DeviceError naming `place`.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace questioneer {

// The directory of a host path: "." for a bare name, "/" for one at the root.
std::string directoryOf(const std::string& path);
// The name a missing file will have: the target of a dangling symbolic link
// (followed to its end), or the name itself.
std::string finalTarget(std::string path);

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

// Appends the bytes about to be cut off the end of `hostPath` to the file
// beside it named `hostPath + suffix` (created if missing, never through a
// link, each piece ended by a line end), and makes sure they are on the disk
// before anything is cut.
void keepCutBytes(const std::string& hostPath, std::string_view suffix, std::string_view bytes,
                  const std::string& place);

// Makes a new file under a hidden name of its own beside `target` (its
// directory, a dot, its name and a unique ending), with the permissions the
// umask gives a new file; `name` receives the name. The descriptor, or -1
// with errno set.
int makeHiddenBeside(const std::string& target, std::string& name);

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
