#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/LinePrinter.h"
#include "devices/PrinterDevice.h"

namespace questioneer {

class Console;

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

    void openFile(std::string_view name, int n, FileMode mode);
    void closeFile(int n);
    void closeAll();
    bool isOpen(int n) const;

    void writeItems(int n, const std::vector<Item>& items, bool lineEnd);
    void printText(int n, std::string_view text, Ending ending);
    std::string readItem(int n);  // a text item
    float readNumber(int n);      // a number item

    // Writes out what is buffered for n and flushes the file to disk. For a
    // file opened for append a failure cuts the file back to the bytes it
    // had when it was opened, so it never keeps half of what was written
    // (so does a failing write of a full buffer by writeItems or printText).
    void commit(int n);
    // After a failure part-way through a save: drops what is buffered for n,
    // cuts a file opened for append back to the length it had when it was
    // opened (removing it if the opening created it) and frees n. Never fails;
    // a number that is not open is left alone.
    void abandon(int n);

    // The printing run has ended: what was sent to "LPT1:" is handed to the
    // printer (LinePrinter::finish; its failure is thrown). Closing the
    // printer's number does not.
    void finishPrinter();
    // Asks the printer open under n whether it can take a line now
    // (LinePrinter::checkReady; its failure is thrown). A disk file under n
    // is always ready.
    void checkPrinter(int n);

    void deleteFiles(std::string_view name);
    // Gives the file `from` the name `to` in one step, replacing a file `to`
    // that is there, and flushes the directory to disk: a file written
    // beside another then takes its place whole or not at all. Both names
    // must lie in the same directory. Fails with "File not found" when
    // `from` is missing and "Path/File access error" where the directory may
    // not be changed.
    void renameFile(std::string_view from, std::string_view to);
    void listFiles(std::string_view spec, Console& console);

private:
    struct OpenFile;
    OpenFile& openNumber(int n, const char* place);
    void openPrinter(int n, FileMode mode);
    void checkNotOpenElsewhere(int n, const std::string& hostPath, const char* place) const;
    // Writes out the buffer of a disk file.
    static void flush(OpenFile& file, const char* place);
    void writeBytes(OpenFile& file, std::string_view bytes, const char* place);
    bool matchOpen(const std::string& hostPath) const;
    std::array<std::unique_ptr<OpenFile>, kMaxFileNumber + 1> files_;
    LinePrinter* printer_;
    PrinterDevice printerDevice_;  // the printer's own column, kept across openings
};

}  // namespace questioneer
