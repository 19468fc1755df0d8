// DeviceFiles' table of file numbers: opening a number, what is done with
// each open number, and closing it. Disk files are written on the host by
// DeviceFilesHost.cpp, the printer by DeviceFilesPrinter.cpp.
#include "devices/DeviceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/UpperAscii.h"
#include "devices/DosName.h"
#include "devices/DurableWrite.h"
#include "devices/HostErrors.h"
#include "devices/OpenFile.h"

namespace questioneer {

namespace {

constexpr int kZoneWidth = 14;
constexpr const char* kOpenOperation = "openFile";

// The header only forward-declares ItemReader and so has to repeat its limit. The build stops here
// if the two values drift apart.
static_assert(DeviceFiles::kMaxItemLength == ItemReader::kMaxItemLength);

bool validNumber(int n) {
    return n >= 1 && n <= DeviceFiles::kMaxFileNumber;
}

std::string placeOf(const char* operation, int n) {
    return std::string(operation) + " #" + std::to_string(n);
}

// The place of a failure of an open number, naming its file.
std::string placeOf(const char* operation, int n, const std::string& name) {
    return name.empty() ? placeOf(operation, n) : placeOf(operation, n) + " " + name;
}

// The name already in capitals.
bool isPrinterName(std::string_view capitals) {
    return capitals == "LPT1:";
}

}  // namespace

DeviceFiles::DeviceFiles(LinePrinter* printer) : printer_(printer) {}

// An exception leaving a destructor would end the process, so each close is wrapped separately and
// a failing number doesn't stop the later ones from being closed.
DeviceFiles::~DeviceFiles() {
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        if (!files_[n]) continue;
        try {
            closeFile(n);
        } catch (...) {
            // The program is ending; the failure has nowhere to go.
        }
    }
}

// The range is tested before the table is indexed, so any int may be passed, including 0 or a
// negative number. Slot 0 exists in the array but is never a valid number.
bool DeviceFiles::isOpen(int n) const {
    return validNumber(n) && files_[n] != nullptr;
}

// The reference points into the table's slot and is good only until that number is closed,
// abandoned or has its OpenFile replaced.
DeviceFiles::OpenFile& DeviceFiles::openNumber(int n, const char* place) {
    if (!isOpen(n)) fail(ErrorKind::BadFileNameOrNumber, placeOf(place, n));
    return *files_[n];
}

// Each open file is compared with both the path and, when stat succeeds, the host's record of what
// the path leads to. A null record means that nothing could be looked up under the path, so only
// the path is left to compare.
bool DeviceFiles::matchOpen(const std::string& hostPath) const {
    struct stat st {};
    const struct stat* named = stat(hostPath.c_str(), &st) == 0 ? &st : nullptr;
    return std::any_of(files_.begin(), files_.end(),
                       [&](const auto& file) { return file && file->isFile(hostPath, named); });
}

void DeviceFiles::checkNotOpenElsewhere(int n, const std::string& hostPath,
                                        const char* place) const {
    if (matchOpen(hostPath)) fail(ErrorKind::FileAlreadyOpen, placeOf(place, n));
}

// Runs before anything on the host is touched. The capitals serve the printer test and the failure
// texts; callers resolve the name as it was given, not the capitals.
DeviceFiles::Opening DeviceFiles::beginOpening(std::string_view name, int n) const {
    if (!validNumber(n) || name.empty()) {
        fail(ErrorKind::BadFileNameOrNumber, placeOf(kOpenOperation, n));
    }
    if (files_[n]) fail(ErrorKind::FileAlreadyOpen, placeOf(kOpenOperation, n));
    Opening opening;
    opening.name = upperAscii(name);
    opening.place = placeOf(kOpenOperation, n) + " " + opening.name;
    opening.printer = isPrinterName(opening.name);
    return opening;
}

// The slot is filled last, so a failure at any step before that leaves n free, and the half-made
// OpenFile is destroyed by its unique_ptr.
void DeviceFiles::openFile(std::string_view name, int n, FileMode mode) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) {
        openPrinter(n, mode);
        return;
    }
    const std::string& place = opening.place;
    HostName host = resolveDosName(name);
    refusePlantedLink(host.path, place);
    if (mode == FileMode::Input && !host.exists) fail(ErrorKind::FileNotFound, place);
    // Opening for input skips this check, so one file may be read under several numbers. The other
    // modes are refused if any number has the file open, even one that only reads it.
    if (mode != FileMode::Input) checkNotOpenElsewhere(n, host.path, kOpenOperation);

    std::unique_ptr<OpenFile> file = mode == FileMode::Append ? openAppendLocked(host.path, place)
                                                              : openHost(host.path, mode, place);
    if (mode == FileMode::Append) {
        // Runs only after openAppendLocked has returned, so the end of the file is taken while the
        // lock is held and no other locking writer can move it.
        startAppend(*file, place);
    } else if (OpenFile::Input* input = file->as<OpenFile::Input>()) {
        input->reader = std::make_unique<ItemReader>(file->fd);
    }
    file->name = opening.name;
    files_[n] = std::move(file);
}

void DeviceFiles::openRecordAppend(std::string_view name, int n) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) {
        openPrinter(n, FileMode::Append);
        return;
    }
    appendRecords(resolveDosName(name).path, n, opening.name, opening.place);
}

// The path is used as it stands: it is neither resolved as a DOS name nor compared with the
// printer's name, so this always leads to a disk file.
void DeviceFiles::openRecordAppendAt(const std::string& hostPath, int n, const std::string& name) {
    if (!validNumber(n)) fail(ErrorKind::BadFileNameOrNumber, placeOf(kOpenOperation, n));
    if (files_[n]) fail(ErrorKind::FileAlreadyOpen, placeOf(kOpenOperation, n));
    appendRecords(hostPath, n, name, placeOf(kOpenOperation, n, name));
}

void DeviceFiles::appendRecords(const std::string& hostPath, int n, const std::string& name,
                                const std::string& place) {
    checkNotOpenElsewhere(n, hostPath, kOpenOperation);
    refusePlantedLink(hostPath, place);
    struct stat st {};
    std::unique_ptr<OpenFile> file;
    // Only a missing file is started aside. Any other stat failure, such as a directory that may
    // not be searched, goes on to the ordinary opening. Another program may still create the file
    // after this test; commitRecords reports that by returning false.
    if (stat(hostPath.c_str(), &st) != 0 && errno == ENOENT) {
        file = openAside(hostPath, place);
    } else {
        file = openAppendLocked(hostPath, place);
        startAppend(*file, place);
        // Judged after the lock is taken and through the descriptor, so the verdict concerns the
        // file really opened, not whatever the name leads to by then.
        refuseOthersEmptyFile(*file, place);
    }
    file->name = name;
    files_[n] = std::move(file);
}

void DeviceFiles::openOwnFile(std::string_view name, int n, bool fresh) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) fail(ErrorKind::BadFileName, opening.place);
    const HostName host = resolveDosName(name);
    checkNotOpenElsewhere(n, host.path, kOpenOperation);
    auto file = std::make_unique<OpenFile>(OpenFile::Append{});
    file->hostPath = host.path;
    file->name = opening.name;
    try {
        bool created = false;
        // Reading is asked for as well as writing because readBack later reads through this same
        // descriptor.
        durable::FileHandle fd =
            durable::openOwnFile(host.path, O_RDWR | (fresh ? O_TRUNC : 0), true, 0666, &created);
        file->fd = fd.release();
        // Kept for two later decisions: commitRecords also syncs the directory for a file that was
        // created, and abandon may remove such a file.
        file->as<OpenFile::Append>()->created = created;
    } catch (const durable::WriteFailure& e) {
        // Said on the screen: why the program will not use the name.
        const bool refused = e.step() == durable::WriteStep::Refused;
        durable::rethrowAsDeviceError(
            e, refused ? opening.place + ": not a regular file of your own" : opening.place);
    }
    file->identify(opening.place);
    startAppend(*file, opening.place);
    files_[n] = std::move(file);
}

// Turns an append number into an input number without reopening the file. The buffer must go out
// before the seek, or its bytes would be missing from what is read and would land at the wrong
// offset. Replacing the kind drops the append state, so later writes under n fail with BadFileMode
// and abandon no longer cuts or removes the file.
void DeviceFiles::readBack(int n) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.is<OpenFile::Append>() || !file.regular) fail(ErrorKind::BadFileMode, placeOf(op, n));
    flush(file, op);
    if (lseek(file.fd, 0, SEEK_SET) < 0) failIo(errno, placeOf(op, n));
    file.kind = OpenFile::Input{std::make_unique<ItemReader>(file.fd)};
}

void DeviceFiles::openReplacement(std::string_view name, int n) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) fail(ErrorKind::BadFileName, opening.place);
    HostName host = resolveDosName(name);
    checkNotOpenElsewhere(n, host.path, kOpenOperation);
    auto file = std::make_unique<OpenFile>(OpenFile::Replacing{});
    file->name = opening.name;
    file->hostPath = host.path;
    try {
        auto replacement = std::make_unique<durable::Replacement>(host.path);
        // The replacement keeps its own descriptor, and the table gets a duplicate that closeFile
        // can close independently. Both refer to the same open file, so bytes written through one
        // belong to the other.
        file->fd = dup(replacement->fd());
        if (file->fd < 0) failIo(errno, opening.place);
        file->as<OpenFile::Replacing>()->replacement = std::move(replacement);
    } catch (const durable::WriteFailure& e) {
        durable::rethrowAsDeviceError(e, opening.place);
    }
    file->identify(opening.place);
    files_[n] = std::move(file);
}

void DeviceFiles::closeFile(int n) {
    if (!isOpen(n)) return;
    // Moving the entry out first frees the number whatever happens below, so a failed close can't
    // be retried under n.
    std::unique_ptr<OpenFile> file = std::move(files_[n]);
    if (file->is<OpenFile::Printer>()) return;
    std::string place = placeOf("closeFile", n, file->name);
    std::optional<DeviceError> failure;
    try {
        flush(*file, place.c_str());
        // Closed without a commit: a new file still gets its name (or, as
        // a save's record that has not mended the end it meets, none).
        if (file->is<OpenFile::NewAside>() || file->is<OpenFile::Replacing>()) {
            syncFile(file->fd, place);
            // False means that the name was taken and the file now appends to the one found there,
            // without the new bytes. At a close nobody is left to mend that file's end and try
            // again, so it is reported as a failure.
            if (!placeFile(file, place)) fail(ErrorKind::FileAlreadyOpen, place);
        }
    } catch (const DeviceError& e) {
        failure = e;
    }
    // Read after placeFile, which may have put another OpenFile in the pointer. The -1 left behind
    // keeps the object from closing the same descriptor a second time.
    int fd = std::exchange(file->fd, -1);
    // Once the bytes are on the disk the save stands, whatever close says.
    if (::close(fd) != 0 && errno != EINTR && !failure && !file->synced) {
        failure = DeviceError{ioErrorKind(errno), place};
    }
    // Thrown only once the descriptor has been closed. An earlier flush or placing failure wins
    // over one from close.
    if (failure) throw *failure;
}

void DeviceFiles::closeEveryNumberOf(std::string_view name) {
    std::string hostPath;
    try {
        if (name.empty() || isPrinterName(upperAscii(name))) return;
        hostPath = resolveDosName(name).path;
    } catch (const DeviceError&) {
        return;
    }
    struct stat st {};
    // Looked up once before the loop, so every number is compared with the same file even as
    // closing changes things on the disk.
    const struct stat* named = stat(hostPath.c_str(), &st) == 0 ? &st : nullptr;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        if (!files_[n] || !files_[n]->isFile(hostPath, named)) continue;
        try {
            closeFile(n);
        } catch (const DeviceError&) {
        }
    }
}

// Goes through the whole table even after a failure and then throws the first one; later failures
// are dropped.
void DeviceFiles::closeAll() {
    std::optional<DeviceError> failure;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        try {
            closeFile(n);
        } catch (const DeviceError& e) {
            if (!failure) failure = e;
        }
    }
    if (failure) throw *failure;
}

void DeviceFiles::writeItems(int n, const std::vector<Item>& items, bool lineEnd) {
    const char* op = "writeItems";
    OpenFile& file = openNumber(n, op);
    if (file.is<OpenFile::Input>()) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (file.is<OpenFile::Printer>()) {
        printItems(file, items, lineEnd);
        return;
    }
    std::string bytes;
    // The writer belongs to the open file, so what it remembers of an unfinished line carries over
    // from one call to the next.
    file.writer.write(bytes, items, lineEnd);
    writeBytes(file, bytes, op);
}

void DeviceFiles::printText(int n, std::string_view text, Ending ending) {
    const char* op = "printText";
    OpenFile& file = openNumber(n, op);
    if (file.is<OpenFile::Input>()) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (file.is<OpenFile::Printer>()) {
        printToPrinter(text, ending);
    } else {
        std::string bytes(text);
        if (ending == Ending::LineEnd) {
            bytes += "\r\n";
        } else if (ending == Ending::Zone) {
            // The column is counted on from file.column over text not yet written. The padding is
            // 1 to 14 blanks, never none: column 5 gives 9 blanks and reaches 14, while column 14
            // gives a full 14 and reaches 28.
            const int column = columnAfter(file.column, text);
            bytes.append(static_cast<std::size_t>(kZoneWidth - column % kZoneWidth), ' ');
        }
        writeBytes(file, bytes, op);
    }
    // The item writer doesn't see text printed here, so it has to be told that the line it was
    // building has ended. This holds for the printer too.
    if (ending == Ending::LineEnd) file.writer.lineEnded();
}

// Two different failures come from here: a number that isn't open gives BadFileNameOrNumber, and
// one open for anything but input gives the caller's `notInput`.
ItemReader& DeviceFiles::readerOf(int n, const char* op, ErrorKind notInput) {
    OpenFile::Input* input = openNumber(n, op).as<OpenFile::Input>();
    if (input == nullptr) fail(notInput, placeOf(op, n));
    return *input->reader;
}

std::string DeviceFiles::readItem(int n) {
    return readerOf(n, "readItem", ErrorKind::InputPastEndOfFile).readText();
}

float DeviceFiles::readNumber(int n) {
    return readerOf(n, "readNumber", ErrorKind::InputPastEndOfFile).readNumber();
}

std::uint64_t DeviceFiles::inputPosition(int n) {
    return readerOf(n, "readItem", ErrorKind::BadFileMode).position();
}

void DeviceFiles::seekInput(int n, std::uint64_t offset) {
    const char* op = "readItem";
    // Called only for its checks; the reader it returns is replaced below.
    readerOf(n, op, ErrorKind::BadFileMode);
    OpenFile& file = *files_[n];
    if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) failIo(errno, placeOf(op, n));
    auto reader = std::make_unique<ItemReader>(file.fd);
    // A new reader drops whatever the old one held from the former place. It must be told its
    // start, so that after a seek to 300 inputPosition counts from 300 and not from 0.
    reader->countFrom(offset);
    file.kind = OpenFile::Input{std::move(reader)};
}

// The order matters: the bytes are flushed and synced before the file takes its name, so a crash
// can't leave the name on unfinished data. The printer and input files have nothing to commit and
// count as done.
bool DeviceFiles::commitRecords(int n) {
    openNumber(n, "commit");
    // A reference to the slot itself, because placeFile may exchange the OpenFile that the number
    // stands for.
    std::unique_ptr<OpenFile>& file = files_[n];
    const std::string place = placeOf("commit", n, file->name);
    if (file->is<OpenFile::Printer>() || file->is<OpenFile::Input>()) return true;
    try {
        flush(*file, place.c_str());
        syncFile(file->fd, place);
        if (!placeFile(file, place)) return false;
        OpenFile::Append* append = file->as<OpenFile::Append>();
        if (append != nullptr && append->created) {
            // Syncing a file doesn't make its directory entry durable, so a newly created file
            // could otherwise lose its name in a crash.
            syncDirectory(directoryOf(file->hostPath), place);
        }
        // Tells closeFile that an error from close no longer matters. It isn't reached when the
        // name was taken, since nothing has been saved then.
        file->synced = true;
        return true;
    } catch (const DeviceError&) {
        file->cutBack();
        throw;
    }
}

void DeviceFiles::commit(int n) {
    // Only a new file written aside can find its name taken, and only
    // commitRecords opens one.
    if (!commitRecords(n)) fail(ErrorKind::BadFileMode, placeOf("commit", n));
}

bool DeviceFiles::placeFile(std::unique_ptr<OpenFile>& file, const std::string& place) {
    if (OpenFile::Replacing* replacing = file->as<OpenFile::Replacing>()) {
        try {
            replacing->replacement->commit();
        } catch (const durable::WriteFailure& e) {
            durable::rethrowAsDeviceError(e, place);
        }
        // From here on the file is an ordinary output file, so a later commit or close won't try
        // to put it in place again.
        file->kind = OpenFile::Output{};
        return true;
    }
    return linkIntoPlace(file, place);
}

void DeviceFiles::refusePlantedLink(const std::string& hostPath, const std::string& place) {
    if (durable::isPlantedLink(hostPath)) {
        fail(ErrorKind::PathFileAccessError, place + ": a symbolic link of another user");
    }
}

// Ownership is compared with the effective user. Only an empty regular file is refused; another
// user's file that already holds data passes.
void DeviceFiles::refuseOthersEmptyFile(const OpenFile& file, const std::string& place) {
    struct stat st {};
    if (!file.regular || fstat(file.fd, &st) != 0) return;
    if (st.st_size == 0 && st.st_uid != geteuid()) {
        fail(ErrorKind::PathFileAccessError, place + ": an empty file of another user");
    }
}

void DeviceFiles::abandon(int n) {
    if (!isOpen(n)) return;
    std::unique_ptr<OpenFile> file = std::move(files_[n]);
    // Emptied first, so that nothing pending can still be written while the file is being dropped.
    // Files open for output or input get no further treatment: bytes already on the disk stay.
    file->buffer.clear();
    // Written aside and never placed: nothing of it is left once it is
    // closed (a replacement removes its own aside file).
    if (OpenFile::NewAside* aside = file->as<OpenFile::NewAside>()) {
        if (!aside->asideName.empty()) unlink(aside->asideName.c_str());
    } else if (OpenFile::Append* append = file->as<OpenFile::Append>()) {
        // Having created the file isn't enough to remove it. If it already held 120 bytes when
        // appending started, they came from elsewhere, so it is cut back to them instead.
        if (append->created && append->startLength == 0) {
            unlink(file->hostPath.c_str());
        } else {
            file->cutBack();
        }
    }
}

}  // namespace questioneer
