/*
 * Works out the bytes for a printer line and tracks the column they leave behind. Each public call
 * builds its output on a copy of the state and sends it in one piece, so a send that throws leaves
 * column and flag as they were.
 */
#include "devices/PrinterDevice.h"

namespace questioneer {

void PrinterDevice::newLine(std::string& out) {
    out += "\r\n";
    column_ = 0;
    afterCarriageReturn_ = true;
}

void PrinterDevice::put(std::string& out, unsigned char c) {
    if (c == '\r') {
        newLine(out);
        return;
    }
    // The flag is also set by the wrap at column 80, so an LF right behind a full line is
    // swallowed too.
    if (c == '\n' && afterCarriageReturn_) {
        afterCarriageReturn_ = false;
        return;
    }
    afterCarriageReturn_ = false;
    out += static_cast<char>(c);
    if (c < 32) return;  // control bytes take no column
    if (++column_ == kWidth) newLine(out);
}

// The state moves on only when the printer took the bytes.
void PrinterDevice::text(LinePrinter& printer, std::string_view text) {
    if (text.empty()) return;
    PrinterDevice after = *this;
    std::string out;
    // At column 60, 20 columns are left: 20 characters still fit, 21 start a new line.
    if (column_ != 0 && static_cast<int>(text.size()) > kWidth - column_) after.newLine(out);
    for (char c : text) after.put(out, static_cast<unsigned char>(c));
    printer.send(out);
    *this = after;
}

void PrinterDevice::lineEnd(LinePrinter& printer) {
    PrinterDevice after = *this;
    std::string out;
    after.newLine(out);
    printer.send(out);
    *this = after;
}

void PrinterDevice::zone(LinePrinter& printer) {
    PrinterDevice after = *this;
    // Column 20 gives 28, so 8 blanks are sent. From column 56 on the next stop is at least 70,
    // where a whole zone no longer fits, and a new line starts instead.
    int next = (column_ / kZoneWidth + 1) * kZoneWidth;
    std::string out;
    if (next + kZoneWidth > kWidth) {
        after.newLine(out);
    } else {
        out.assign(static_cast<std::size_t>(next - column_), ' ');
        after.column_ = next;
        after.afterCarriageReturn_ = false;
    }
    printer.send(out);
    *this = after;
}

}  // namespace questioneer
