/*
 * Upper-cases a key by changing its bytes and building a new key from them.
 */
#include "console/KeyPress.h"

namespace questioneer {

KeyPress upperKey(const KeyPress& key) {
    std::string text = key.text();
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (text.empty()) return KeyPress{};
    if (text.size() == 1) return KeyPress::character(static_cast<std::uint8_t>(text[0]));
    // Only the scan code is passed on, because extended() puts the leading 0 back itself.
    return KeyPress::extended(static_cast<std::uint8_t>(text[1]));
}

}  // namespace questioneer
