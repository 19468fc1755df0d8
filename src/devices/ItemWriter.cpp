/*
 * Appends items to a line of text, comma-separated. The open-line flag outlives each call, so one
 * line can be built from several.
 */
#include "devices/ItemWriter.h"

#include "console/FormatNumber.h"

namespace questioneer {

std::string numberItemText(float value) {
    std::string text = formatNumber(value);
    // A number that formats as " 5" becomes "5"; "-5" has no blank to lose and stays whole.
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

void ItemWriter::write(std::string& out, const std::vector<Item>& items, bool lineEnd) {
    for (const Item& item : items) {
        if (continued_) out += ',';
        if (const auto* text = std::get_if<std::string>(&item)) {
            out += '"';
            out += *text;
            out += '"';
        } else {
            out += numberItemText(std::get<float>(item));
        }
        continued_ = true;
    }
    if (lineEnd) {
        out += "\r\n";
        continued_ = false;
    }
}

}  // namespace questioneer
