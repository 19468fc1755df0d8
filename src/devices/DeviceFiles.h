#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/LinePrinter.h"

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
    // file opened for append a failure cuts the file back to the length it
    // had when it was opened, so it never keeps half of what was written.
    void commit(int n);

    void deleteFiles(std::string_view name);
    void listFiles(std::string_view spec, Console& console);

private:
    struct OpenFile;
    OpenFile& openNumber(int n, const char* place);
    std::array<std::unique_ptr<OpenFile>, kMaxFileNumber + 1> files_;
    LinePrinter* printer_;
};

}  // namespace questioneer
