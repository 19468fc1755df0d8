#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace questioneer {

// The result of one key poll: nothing, one character (a code page 437 byte,
// 1-255), or an extended key (the byte 0 followed by its scan code). Screens
// compare it as a text of 0, 1 or 2 characters, exactly as it was pressed.
class KeyPress {
public:
    KeyPress() = default;
    static KeyPress character(std::uint8_t c) {
        return KeyPress(std::string(1, static_cast<char>(c)));
    }
    static KeyPress extended(std::uint8_t scan) {
        return KeyPress(std::string{'\0', static_cast<char>(scan)});
    }

    bool none() const { return text_.empty(); }
    bool isExtended() const { return text_.size() == 2; }
    bool isCharacter() const { return text_.size() == 1; }
    // The first byte of the key: the character, 0 for an extended key, 0 for nothing.
    std::uint8_t first() const { return text_.empty() ? 0 : static_cast<std::uint8_t>(text_[0]); }
    // The scan code of an extended key, 0 otherwise.
    std::uint8_t scan() const { return isExtended() ? static_cast<std::uint8_t>(text_[1]) : 0; }
    const std::string& text() const { return text_; }

    bool operator==(const KeyPress&) const = default;

private:
    explicit KeyPress(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Every byte 97-122 becomes 65-90, wherever it stands, the scan code of an
// extended key included: so Ctrl+F4..Ctrl+F7 (0,97..100) turn into F7..F10.
KeyPress upperKey(const KeyPress& key);

namespace keys {
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;
inline constexpr std::uint8_t kCtrlC = 3;

// Scan codes of extended keys.
inline constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kScanF11 = 133;
inline constexpr std::uint8_t kScanF12 = 134;
inline constexpr std::uint8_t kScanShiftF1 = 84;  // ..93
inline constexpr std::uint8_t kScanCtrlF1 = 94;   // ..103
inline constexpr std::uint8_t kScanAltF1 = 104;   // ..113
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPgUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPgDn = 81;
inline constexpr std::uint8_t kScanIns = 82;
inline constexpr std::uint8_t kScanDel = 83;
inline constexpr std::uint8_t kScanShiftTab = 15;
inline constexpr std::uint8_t kScanCtrlLeft = 115;
inline constexpr std::uint8_t kScanCtrlRight = 116;

inline KeyPress F(int n) {
    return KeyPress::extended(static_cast<std::uint8_t>(kScanF1 + n - 1));
}
inline KeyPress ctrlF(int n) {
    return KeyPress::extended(static_cast<std::uint8_t>(kScanCtrlF1 + n - 1));
}
inline KeyPress ch(char c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}
inline KeyPress enter() {
    return KeyPress::character(kEnter);
}
inline KeyPress backspace() {
    return KeyPress::character(kBackspace);
}
inline KeyPress esc() {
    return KeyPress::character(kEsc);
}
}  // namespace keys

}  // namespace questioneer
