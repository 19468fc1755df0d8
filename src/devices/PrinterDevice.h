#pragma once

#include <string>
#include <string_view>

#include "devices/LinePrinter.h"

namespace questioneer {

// The line rules of the printer device "LPT1:": 80 columns; a
// text longer than the room left starts on a new line unless the printer is
// at column 0; a printable character that fills column 80 is followed at once
// by CR LF; every CR is followed by one LF, and an LF right after that one is
// not sent again.
class PrinterDevice {
public:
    static constexpr int kWidth = 80;
    static constexpr int kZoneWidth = 14;

    void text(LinePrinter& printer, std::string_view text);
    void lineEnd(LinePrinter& printer);
    void zone(LinePrinter& printer);
    int column() const { return column_; }

private:
    // The bytes for `text`, by the rules, appended to out.
    void put(std::string& out, unsigned char c);
    void newLine(std::string& out);

    int column_ = 0;
    bool afterCarriageReturn_ = false;
};

}  // namespace questioneer
