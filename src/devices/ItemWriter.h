#pragma once

#include <string>
#include <vector>

#include "devices/DeviceFiles.h"

namespace questioneer {

// The item format: texts in double quotes, numbers in the number
// text without the sign blank, single commas between items, CR LF at a line
// end. A call without a line end leaves the line open, and the next call
// continues it after a comma.
class ItemWriter {
public:
    // Appends the bytes of the items to `out`.
    void write(std::string& out, const std::vector<Item>& items, bool lineEnd);
    // Something else ended the line (a line end of printText).
    void lineEnded() { continued_ = false; }

private:
    bool continued_ = false;
};

// The number text of a number item: formatNumber without its leading blank.
std::string numberItemText(float value);

}  // namespace questioneer
