// DeviceFiles' table of file numbers: opening a number, what is done with
// each open number, and closing it. Disk files are written on the host by
// DeviceFilesHost.cpp, the printer by DeviceFilesPrinter.cpp.
#include "devices/DeviceFiles.h"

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

DeviceFiles::~DeviceFiles() {
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        if (!files_[n]) continue;
        try {
            closeFile(n);
        } catch (const DeviceError&) {
            // The program is ending; the failure has nowhere to go.
        }
    }
}

bool DeviceFiles::isOpen(int n) const {
    return validNumber(n) && files_[n] != nullptr;
}

DeviceFiles::OpenFile& DeviceFiles::openNumber(int n, const char* place) {
    if (!isOpen(n)) fail(ErrorKind::BadFileNameOrNumber, placeOf(place, n));
    return *files_[n];
}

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

void DeviceFiles::openFile(std::string_view name, int n, FileMode mode) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) {
        openPrinter(n, mode);
        return;
    }
    const std::string& place = opening.place;
    HostName host = resolveDosName(name);
    if (mode == FileMode::Input && !host.exists) fail(ErrorKind::FileNotFound, place);
    if (mode != FileMode::Input) checkNotOpenElsewhere(n, host.path, kOpenOperation);

    std::unique_ptr<OpenFile> file = mode == FileMode::Append ? openAppendLocked(host.path, place)
                                                              : openHost(host.path, mode, place);
    if (mode == FileMode::Append) {
        startAppend(*file, place);
    } else if (mode == FileMode::Input) {
        file->reader = std::make_unique<ItemReader>(file->fd);
    }
    file->name = opening.name;
    files_[n] = std::move(file);
}

void DeviceFiles::openRecordAppend(std::string_view name, int n, const TailRule& rule) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) {
        openPrinter(n, FileMode::Append);
        return;
    }
    appendRecords(resolveDosName(name).path, n, rule, opening.name, opening.place);
}

void DeviceFiles::openRecordAppendAt(const std::string& hostPath, int n, const TailRule& rule,
                                     const std::string& name) {
    if (!validNumber(n)) fail(ErrorKind::BadFileNameOrNumber, placeOf(kOpenOperation, n));
    if (files_[n]) fail(ErrorKind::FileAlreadyOpen, placeOf(kOpenOperation, n));
    appendRecords(hostPath, n, rule, name, placeOf(kOpenOperation, n, name));
}

void DeviceFiles::appendRecords(const std::string& hostPath, int n, const TailRule& rule,
                                const std::string& name, const std::string& place) {
    checkNotOpenElsewhere(n, hostPath, kOpenOperation);
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0 && errno == ENOENT) {
        auto file = std::make_unique<OpenFile>();
        file->mode = FileMode::Append;
        file->hostPath = hostPath;
        file->rule = rule;
        file->name = name;
        openAside(*file, hostPath, place);
        files_[n] = std::move(file);
        return;
    }
    std::unique_ptr<OpenFile> file = openAppendLocked(hostPath, place);
    startAppend(*file, place);
    if (file->regular) repairTail(*file, rule, place);
    file->name = name;
    files_[n] = std::move(file);
}

void DeviceFiles::openReplacement(std::string_view name, int n) {
    const Opening opening = beginOpening(name, n);
    if (opening.printer) fail(ErrorKind::BadFileName, opening.place);
    HostName host = resolveDosName(name);
    checkNotOpenElsewhere(n, host.path, kOpenOperation);
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::Output;
    file->name = opening.name;
    file->hostPath = host.path;
    openReplacementOf(*file, opening.place);
    files_[n] = std::move(file);
}

void DeviceFiles::closeFile(int n) {
    if (!isOpen(n)) return;
    std::unique_ptr<OpenFile> file = std::move(files_[n]);
    if (file->printer) return;
    std::string place = placeOf("closeFile", n, file->name);
    std::optional<DeviceError> failure;
    try {
        flush(*file, place.c_str());
    } catch (const DeviceError& e) {
        failure = e;
    }
    if (file->aside && !failure) {
        // Closed without a commit: the new file still gets its name.
        try {
            syncFile(file->fd, place);
            linkIntoPlace(file, place.c_str());
        } catch (const DeviceError& e) {
            failure = e;
        }
    }
    int fd = std::exchange(file->fd, -1);
    // Once the bytes are on the disk the save stands, whatever close says.
    if (::close(fd) != 0 && errno != EINTR && !failure && !file->synced) {
        failure = DeviceError{ioErrorKind(errno), place};
    }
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
    const struct stat* named = stat(hostPath.c_str(), &st) == 0 ? &st : nullptr;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        if (!files_[n] || !files_[n]->isFile(hostPath, named)) continue;
        try {
            closeFile(n);
        } catch (const DeviceError&) {
        }
    }
}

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
    if (file.mode == FileMode::Input) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (file.printer) {
        printItems(file, items, lineEnd);
        return;
    }
    std::string bytes;
    file.writer.write(bytes, items, lineEnd);
    writeBytes(file, bytes, op);
}

void DeviceFiles::printText(int n, std::string_view text, Ending ending) {
    const char* op = "printText";
    OpenFile& file = openNumber(n, op);
    if (file.mode == FileMode::Input) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (file.printer) {
        printToPrinter(text, ending);
    } else {
        std::string bytes(text);
        if (ending == Ending::LineEnd) {
            bytes += "\r\n";
        } else if (ending == Ending::Zone) {
            const int column = columnAfter(file.column, text);
            bytes.append(static_cast<std::size_t>(kZoneWidth - column % kZoneWidth), ' ');
        }
        writeBytes(file, bytes, op);
    }
    if (ending == Ending::LineEnd) file.writer.lineEnded();
}

std::string DeviceFiles::readItem(int n) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::InputPastEndOfFile, placeOf(op, n));
    return file.reader->readText();
}

float DeviceFiles::readNumber(int n) {
    const char* op = "readNumber";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::InputPastEndOfFile, placeOf(op, n));
    return file.reader->readNumber();
}

std::uint64_t DeviceFiles::inputPosition(int n) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::BadFileMode, placeOf(op, n));
    return file.reader->position();
}

void DeviceFiles::seekInput(int n, std::uint64_t offset) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) failIo(errno, placeOf(op, n));
    file.reader = std::make_unique<ItemReader>(file.fd);
    file.reader->countFrom(offset);
}

void DeviceFiles::commit(int n) {
    openNumber(n, "commit");
    std::string place = placeOf("commit", n, files_[n]->name);
    std::unique_ptr<OpenFile>& file = files_[n];
    if (file->printer || file->mode == FileMode::Input) return;
    try {
        flush(*file, place.c_str());
        syncFile(file->fd, place);
        linkIntoPlace(file, place.c_str());
        file->synced = true;
    } catch (const DeviceError&) {
        if (file->mode == FileMode::Append) file->cutBack();
        throw;
    }
}

void DeviceFiles::abandon(int n) {
    if (!isOpen(n)) return;
    std::unique_ptr<OpenFile> file = std::move(files_[n]);
    if (file->printer) return;
    file->buffer.clear();
    if (file->aside) {
        // Never linked: nothing of it is left once it is closed.
        if (!file->asideName.empty()) unlink(file->asideName.c_str());
    } else if (file->mode == FileMode::Append) {
        if (file->created && file->startLength == 0) {
            unlink(file->hostPath.c_str());
        } else {
            file->cutBack();
        }
    }
}

void DeviceFiles::renameFile(std::string_view from, std::string_view to) {
    const std::string place = "renameFile " + upperAscii(from) + " " + upperAscii(to);
    const HostName source = resolveDosName(from);
    const HostName target = resolveDosName(to);
    if (!source.exists) fail(ErrorKind::FileNotFound, place);
    if (::rename(source.path.c_str(), target.path.c_str()) != 0) failOpen(errno, place);
    syncDirectory(directoryOf(target.path), place);
}

}  // namespace questioneer
