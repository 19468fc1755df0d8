// DeviceFiles' printer "LPT1:": what is written under its number goes to
// the line printer, with the printer's own column kept across openings.
#include <memory>
#include <string>

#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"
#include "devices/OpenFile.h"

namespace questioneer {

// A missing printer is reported before a wrong mode. Output and Append give the same Printer kind,
// as paper can only be added to.
void DeviceFiles::openPrinter(int n, FileMode mode) {
    const std::string place = "openFile LPT1: #" + std::to_string(n);
    if (!printer_) fail(ErrorKind::DeviceUnavailable, place);
    if (mode == FileMode::Input) fail(ErrorKind::BadFileMode, place);
    files_[n] = std::make_unique<OpenFile>(OpenFile::Printer{});
}

void DeviceFiles::printItems(OpenFile& file, const std::vector<Item>& items, bool lineEnd) {
    std::string bytes;
    file.writer.write(bytes, items, false);
    printerDevice_.text(*printer_, bytes);
    // The line end goes to the device apart from the bytes, so the file's writer has to be told of
    // it separately.
    if (lineEnd) {
        printerDevice_.lineEnd(*printer_);
        file.writer.lineEnded();
    }
}

// Needs printer_ set. It takes no file number, yet shares printerDevice_ with printItems; an
// ending other than LineEnd or Zone sends the text alone.
void DeviceFiles::printToPrinter(std::string_view text, Ending ending) {
    printerDevice_.text(*printer_, text);
    if (ending == Ending::LineEnd) printerDevice_.lineEnd(*printer_);
    if (ending == Ending::Zone) printerDevice_.zone(*printer_);
}

void DeviceFiles::finishPrinter() {
    if (printer_) printer_->finish();
}

void DeviceFiles::checkPrinter(int n) {
    OpenFile& file = openNumber(n, "checkPrinter");
    // Numbers open on disk files pass unchecked; openPrinter makes a Printer entry only when
    // printer_ is set.
    if (file.is<OpenFile::Printer>()) printer_->checkReady();
}

}  // namespace questioneer
