#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/DeviceError.h"
#include "devices/LinePrinter.h"
#include "devices/PrinterDevice.h"

namespace questioneer {

class Console;
class ItemReader;

enum class FileMode { Input, Output, Append };
enum class Ending { LineEnd, None, Zone };

// A text or a number item of the item format.
using Item = std::variant<std::string, float>;

// Sequential text files (and the printer "LPT1:") under file numbers 1-255,
// deletion and directory listings. Every failure is thrown as a DeviceError.
class DeviceFiles {
public:
    static constexpr int kMaxFileNumber = 255;
    static constexpr std::size_t kMaxItemLength = 65535;

    explicit DeviceFiles(LinePrinter* printer = nullptr);
    ~DeviceFiles();
    DeviceFiles(const DeviceFiles&) = delete;
    DeviceFiles& operator=(const DeviceFiles&) = delete;

    // A symbolic link another user planted in a shared directory (sticky and
    // world-writable, as /tmp) is refused with "Path/File access error" in
    // every mode, as the kernel's fs.protected_symlinks would; a link of the
    // user's own is followed. A regular file opened for append is locked (an
    // exclusive advisory lock, held until it is closed) and written from its
    // end as it is once the lock is held, so that two programs appending to
    // it at once never write over each other; a lock another program keeps
    // for more than a few seconds fails the opening with "File already open".
    void openFile(std::string_view name, int n, FileMode mode);
    void closeFile(int n);
    void closeAll();
    // Closes the file `name` under every number it is open under, as
    // closeFile does; never fails (what a failing close would report is
    // dropped, and a name that does not resolve is open nowhere).
    void closeEveryNumberOf(std::string_view name);
    bool isOpen(int n) const;

    void writeItems(int n, const std::vector<Item>& items, bool lineEnd);
    void printText(int n, std::string_view text, Ending ending);
    std::string readItem(int n);  // a text item
    float readNumber(int n);      // a number item
    // A disk file open for input under n: the offset of the next byte its
    // items are read from, and a move of that offset (reading goes on from
    // `offset`, e.g. the start of a record found before).
    std::uint64_t inputPosition(int n);
    void seekInput(int n, std::uint64_t offset);

    // Writes out what is buffered for n and flushes the file to disk. For a
    // file opened for append a failure cuts the file back to the bytes it
    // had when it was opened, so it never keeps half of what was written
    // (so does a failing write of a full buffer by writeItems or printText).
    // A number opened by openRecordAppend is committed by commitRecords.
    void commit(int n);
    // After a failure part-way through a save: drops what is buffered for n,
    // cuts a file opened for append back to the length it had when it was
    // opened (removing it if the opening created it) and frees n. Never fails;
    // a number that is not open is left alone.
    void abandon(int n);

    // What to do with the end of a file before records are appended to it:
    // cut `drop` bytes off its data, then write `prefix` (what completes its
    // last record). `needMore`: the tail shown was too short to judge. The
    // rule that decides it is the bank's; DeviceFiles only makes it.
    struct TailRepair {
        std::size_t drop = 0;
        std::string prefix;
        bool needMore = false;
    };
    // Nothing cut is lost: before the file is cut, the bytes are appended to
    // the side file named after it with kCutSuffix added (or the first free
    // side name where that one is not a file of the user's own; created if
    // missing, each piece ended by a line end), and flushed to the disk.
    static constexpr const char* kCutSuffix = ".TORN";

    // Opens `name` under n for appending whole records, locked as by
    // openFile. A missing file is written aside, unnamed, and linked into
    // place under its name by commitRecords, so it never appears without its
    // first record whole and a failed save leaves nothing; it is made
    // exclusively and never through a symbolic link (a link to a file that
    // is there is followed, one to nothing is refused with "Path/File access
    // error"). An empty file of another user is refused the same way: it is
    // no bank of the user's to start. The caller mends the end of the data
    // (tailOf, mendEnd) before it writes.
    void openRecordAppend(std::string_view name, int n);
    // The same for a host path (the bank tool's names are the host's own);
    // `name` names the file in the places of failures.
    void openRecordAppendAt(const std::string& hostPath, int n, const std::string& name);
    // The last `window` bytes (at most) of the data of the file open under n
    // for records, before where writing starts; `fromStart` when they are
    // all of it. Empty for a file written aside or a device.
    std::string tailOf(int n, std::size_t window, bool& fromStart);
    // Makes the repair: the bytes dropped are kept beside the file first
    // (kCutSuffix), then cut off, then `prefix` is written. The side file's
    // name, empty when nothing was cut.
    std::string mendEnd(int n, const TailRepair& repair);
    // commit for a number opened by openRecordAppend. False when the new
    // file written aside cannot take its name (another program made the
    // file meanwhile, or the file system has no hard links): n then appends
    // to that file under its lock (created exclusively when still missing),
    // nothing written yet; the caller mends its end and calls this again.
    [[nodiscard]] bool commitRecords(int n);

    // Opens under n for appending (and reading back) a file the program
    // names itself, such as the answer key file: never through a symbolic
    // link, created exclusively when missing, an existing one only when it is
    // a regular file of the user's own ("Path/File access error" otherwise,
    // nothing read or written through it), emptied when `fresh`.
    void openOwnFile(std::string_view name, int n, bool fresh);
    // A number opened by openOwnFile is read from its first byte on, through
    // the descriptor that wrote it (what is buffered is written out first);
    // n is then open for input.
    void readBack(int n);

    // Opens under n for output a new file that commit puts in the place of
    // `name` in one step (replacing the file there, never writing through
    // it), so that `name` holds its former bytes or the new ones whole,
    // never part of them. Until then it is written aside beside `name` (a
    // durable replacement); abandon drops it. Failures name `name`.
    void openReplacement(std::string_view name, int n);

    // The printing run has ended: what was sent to "LPT1:" is handed to the
    // printer (LinePrinter::finish; its failure is thrown). Closing the
    // printer's number does not.
    void finishPrinter();
    // Asks the printer open under n whether it can take a line now
    // (LinePrinter::checkReady; its failure is thrown). A disk file under n
    // is always ready.
    void checkPrinter(int n);

    void deleteFiles(std::string_view name);
    void listFiles(std::string_view spec, Console& console);

    // An open number (devices/OpenFile.h, seen only inside devices/).
    struct OpenFile;

private:
    // The file-number table (DeviceFiles.cpp).
    OpenFile& openNumber(int n, const char* place);
    // The checks every opening makes first (a number in range and free, a
    // name); the name in capitals and the place of the opening's failures.
    struct Opening {
        std::string name;
        std::string place;
        bool printer = false;  // the name is "LPT1:"
    };
    Opening beginOpening(std::string_view name, int n) const;
    // What openRecordAppend and openRecordAppendAt share once the number and
    // the name are checked.
    void appendRecords(const std::string& hostPath, int n, const std::string& name,
                       const std::string& place);
    // A symbolic link a neighbour planted in a shared directory (see
    // durable::isPlantedLink) is never followed, for reading or writing.
    static void refusePlantedLink(const std::string& hostPath, const std::string& place);
    // An empty existing file that is not the user's own is no bank of the
    // user's to start: refused.
    static void refuseOthersEmptyFile(const OpenFile& file, const std::string& place);
    // Puts a file written aside in place (a replacement renamed, a new file
    // linked); false as linkIntoPlace says.
    bool placeFile(std::unique_ptr<OpenFile>& file, const std::string& place);
    // The reader of a number open for input; `notInput` is the failure
    // otherwise.
    ItemReader& readerOf(int n, const char* op, ErrorKind notInput);
    void checkNotOpenElsewhere(int n, const std::string& hostPath, const char* place) const;
    bool matchOpen(const std::string& hostPath) const;

    // The printer (DeviceFilesPrinter.cpp).
    void openPrinter(int n, FileMode mode);
    void printItems(OpenFile& file, const std::vector<Item>& items, bool lineEnd);
    void printToPrinter(std::string_view text, Ending ending);

    // Disk files on the host (DeviceFilesHost.cpp).
    std::unique_ptr<OpenFile> openHost(const std::string& hostPath, FileMode mode,
                                       const std::string& place);
    // Opens a file for appending (created when missing, exclusively and never
    // through a link when `exclusive`) and takes its exclusive lock for as
    // long as it stays open, so that writers in other processes append one
    // after the other. Fails with "File already open" when the lock cannot
    // be had within a few seconds.
    std::unique_ptr<OpenFile> openAppendLocked(const std::string& hostPath,
                                               const std::string& place, bool exclusive = false);
    // A new file of that name, made by this call; nullptr when the name is
    // taken meanwhile.
    static std::unique_ptr<OpenFile> createExclusive(const std::string& hostPath,
                                                     const std::string& place);
    static void startAppend(OpenFile& file, const std::string& place);
    // A new file written aside, to be linked as `hostPath` by commitRecords.
    static std::unique_ptr<OpenFile> openAside(const std::string& hostPath,
                                               const std::string& place);
    // Links a new file written aside into place; false when the name is
    // taken (or cannot be linked) and the file becomes an append to it.
    bool linkIntoPlace(std::unique_ptr<OpenFile>& file, const std::string& place);
    void appendToTarget(std::unique_ptr<OpenFile>& file, const std::string& place);
    // Writes out the buffer of a disk file.
    static void flush(OpenFile& file, const char* place);
    void writeBytes(OpenFile& file, std::string_view bytes, const char* place);

    std::array<std::unique_ptr<OpenFile>, kMaxFileNumber + 1> files_;
    LinePrinter* printer_;
    PrinterDevice printerDevice_;  // the printer's own column, kept across openings
};

}  // namespace questioneer
