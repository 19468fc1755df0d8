#include "platform/KeyMap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/Cp437.h"

namespace questioneer {

namespace {

// The scan code is cut to one byte, so the tables below must stay within 0 to 255.
KeyPress ext(int scan) {
    return KeyPress::extended(static_cast<std::uint8_t>(scan));
}

// Scan codes of F1..F12 with no modifier, Shift, Ctrl and Alt.
int functionScan(int n, int modifier) {
    // F11 and F12 do not continue the run of F1 to F10, so they have first codes of their own.
    // Both arrays are indexed by Modifier: Ctrl+F12 is kF11[2] + 1 = 138.
    constexpr std::array<int, 4> kF11{133, 135, 137, 139};
    constexpr std::array<int, 4> kFirst{keys::kScanF1, keys::kScanShiftF1, keys::kScanCtrlF1,
                                        keys::kScanAltF1};
    if (n >= 11) return kF11[modifier] + (n - 11);
    return kFirst[modifier] + n - 1;
}

// The values are array indices in functionScan, in the order plain, Shift, Ctrl, Alt; renumbering
// them means reordering both arrays there.
enum Modifier { kPlain = 0, kShift = 1, kCtrl = 2, kAlt = 3 };

// The cursor block: plain, Ctrl and Alt scan codes (Shift gives the plain key on a PC).
struct CursorKey {
    char final;  // xterm's final byte for "ESC [ 1 ; m X" (0: a "~" key)
    int number;  // xterm's number for "ESC [ n ; m ~" (0: a letter key)
    int plain, ctrl, alt;
};
// In each row exactly one of `final` and `number` is set, and buildSequences chooses the form of
// the sequence by it. altKey searches the same rows by their plain code.
constexpr std::array<CursorKey, 10> kCursorKeys{{
    {'A', 0, keys::kScanUp, 141, 152},
    {'B', 0, keys::kScanDown, 145, 160},
    {'C', 0, keys::kScanRight, keys::kScanCtrlRight, 157},
    {'D', 0, keys::kScanLeft, keys::kScanCtrlLeft, 155},
    {'H', 0, keys::kScanHome, 119, 151},
    {'F', 0, keys::kScanEnd, 117, 159},
    {0, 2, keys::kScanIns, 146, 162},
    {0, 3, keys::kScanDel, 147, 163},
    {0, 5, keys::kScanPgUp, 132, 153},
    {0, 6, keys::kScanPgDn, 118, 161},
}};

bool isFunctionKey(const KeyPress& key) {
    if (!key.isExtended()) return false;
    const int scan = key.scan();
    return (scan >= keys::kScanF1 && scan < keys::kScanF1 + 10) ||
           (scan >= keys::kScanShiftF1 && scan < keys::kScanAltF1 + 10) ||
           (scan >= keys::kScanF11 && scan <= 140);
}

// The modifiers a sequence carries.
struct Held {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
std::optional<Held> heldOfParameter(int parameter) {
    if (parameter < 2 || parameter > 8) return std::nullopt;
    const int bits = parameter - 1;
    return Held{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// The PC keyboard reports one modifier: Alt before Ctrl before Shift.
Modifier pcModifier(const Held& held) {
    if (held.alt) return kAlt;
    if (held.ctrl) return kCtrl;
    if (held.shift) return kShift;
    return kPlain;
}

// Shift has no column of its own and falls through to the plain code, so Shift+Up comes out as Up.
int cursorScan(const CursorKey& key, Modifier modifier) {
    if (modifier == kCtrl) return key.ctrl;
    if (modifier == kAlt) return key.alt;
    return key.plain;
}

const CursorKey* cursorKeyOfFinal(char final) {
    for (const CursorKey& key : kCursorKeys) {
        if (key.final != 0 && key.final == final) return &key;
    }
    return nullptr;
}

// The "~" numbers of F1..F12 (vt220 style; xterm sends F1-F4 as SS3 P..S).
constexpr std::array<int, 12> kFunctionNumbers{11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
// The vt220's F13-F20, which rxvt and the Linux console send for Shift+F3
// to Shift+F10 (Shift+F1 and Shift+F2 send F11 and F12).
constexpr std::array<int, 8> kShiftedFunctionNumbers{25, 26, 28, 29, 31, 32, 33, 34};
// The "~" numbers of the cursor block: Home and End as tmux, screen and the
// Linux console (1, 4) or rxvt (7, 8) send them.
constexpr std::array<std::pair<int, int>, 8> kCursorNumbers{{{1, keys::kScanHome},
                                                             {2, keys::kScanIns},
                                                             {3, keys::kScanDel},
                                                             {4, keys::kScanEnd},
                                                             {5, keys::kScanPgUp},
                                                             {6, keys::kScanPgDn},
                                                             {7, keys::kScanHome},
                                                             {8, keys::kScanEnd}}};

// The key of "ESC [ n" ending in "~", "^", "$" or "@", with what is held.
KeyPress keyOfNumber(int number, Held held) {
    for (std::size_t i = 0; i < kFunctionNumbers.size(); ++i) {
        if (kFunctionNumbers[i] == number) {
            return ext(functionScan(static_cast<int>(i) + 1, pcModifier(held)));
        }
    }
    for (std::size_t i = 0; i < kShiftedFunctionNumbers.size(); ++i) {
        if (kShiftedFunctionNumbers[i] == number) {
            held.shift = true;
            return ext(functionScan(static_cast<int>(i) + 3, pcModifier(held)));
        }
    }
    for (const CursorKey& key : kCursorKeys) {
        if (key.number == number) return ext(cursorScan(key, pcModifier(held)));
    }
    for (auto [n, scan] : kCursorNumbers) {
        if (n != number) continue;
        // Home and End of the vt220 numbers are the letter keys' Home and End.
        for (const CursorKey& key : kCursorKeys) {
            if (key.plain == scan) return ext(cursorScan(key, pcModifier(held)));
        }
    }
    return {};
}

// "ESC [" followed by digits, an optional ";" and digits, and a final byte.
struct ControlSequence {
    int first = -1;   // -1: no number
    int second = -1;  // -1: no ";" part
    char final = 0;
};

std::optional<ControlSequence> parseControlSequence(std::string_view rest) {
    ControlSequence parsed;
    int* number = &parsed.first;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c >= '0' && c <= '9') {
            *number = std::min(1000, (*number < 0 ? 0 : *number) * 10 + (c - '0'));
        } else if (c == ';' && number == &parsed.first && parsed.first >= 0) {
            number = &parsed.second;
            parsed.second = -1;
        } else if (i + 1 == rest.size()) {
            parsed.final = c;
            return parsed;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

KeyPress keyOfControlSequence(const ControlSequence& cs) {
    Held held;
    if (cs.second >= 0) {
        const std::optional<Held> parameter = heldOfParameter(cs.second);
        // A letter key with a modifier is "ESC [ 1 ; m X".
        if (!parameter || (cs.final != '~' && cs.first != 1)) return {};
        held = *parameter;
    }
    switch (cs.final) {
        case '~':
            return cs.first >= 0 ? keyOfNumber(cs.first, held) : KeyPress{};
        // rxvt: the modifier is the final byte.
        case '^':
        case '$':
        case '@':
            if (cs.first < 0 || cs.second >= 0) return {};
            held.ctrl = cs.final != '$';
            held.shift = cs.final != '^';
            return keyOfNumber(cs.first, held);
        default:
            break;
    }
    if (cs.first >= 0 && cs.second < 0) return {};
    if (cs.final >= 'P' && cs.final <= 'S' && cs.second >= 0) {
        return ext(functionScan(cs.final - 'P' + 1, pcModifier(held)));
    }
    if (cs.final >= 'a' && cs.final <= 'd' && cs.first < 0) {
        // rxvt's Shift+arrows: the plain arrows on a PC.
        if (const CursorKey* key = cursorKeyOfFinal(static_cast<char>(cs.final - 'a' + 'A'))) {
            return ext(key->plain);
        }
    }
    if (const CursorKey* key = cursorKeyOfFinal(cs.final)) {
        return ext(cursorScan(*key, pcModifier(held)));
    }
    return {};
}

// The keypad in application mode with Num Lock off: the cursor block.
constexpr std::array<std::pair<char, int>, 11> kKeypad{{{'p', keys::kScanIns},
                                                        {'q', keys::kScanEnd},
                                                        {'r', keys::kScanDown},
                                                        {'s', keys::kScanPgDn},
                                                        {'t', keys::kScanLeft},
                                                        {'u', 76},
                                                        {'v', keys::kScanRight},
                                                        {'w', keys::kScanHome},
                                                        {'x', keys::kScanUp},
                                                        {'y', keys::kScanPgUp},
                                                        {'n', keys::kScanDel}}};

std::vector<SequenceKey> buildSequences() {
    const std::string esc = "\x1b";
    std::vector<SequenceKey> table;
    auto add = [&](const std::string& sequence) {
        table.push_back({sequence, keyForSequence(sequence)});
    };
    // Every number, with no modifier, each xterm modifier and each of rxvt's.
    std::vector<int> numbers(kFunctionNumbers.begin(), kFunctionNumbers.end());
    numbers.insert(numbers.end(), kShiftedFunctionNumbers.begin(), kShiftedFunctionNumbers.end());
    for (auto [number, scan] : kCursorNumbers) numbers.push_back(number);
    for (int number : numbers) {
        const std::string start = esc + "[" + std::to_string(number);
        for (const char* end : {"~", "^", "$", "@"}) add(start + end);
        for (int parameter = 2; parameter <= 8; ++parameter) {
            add(start + ";" + std::to_string(parameter) + "~");
        }
    }
    // F1-F4 and the letter keys of the cursor block (which also come as
    // "ESC [ X" alone).
    for (char final : std::string_view("PQRSABCDHF")) {
        add(esc + "O" + final);
        if (final < 'P') add(esc + "[" + final);
        for (int parameter = 2; parameter <= 8; ++parameter) {
            add(esc + "[1;" + std::to_string(parameter) + final);
        }
    }
    // rxvt's Shift and Ctrl arrows.
    for (char final : std::string_view("abcd")) {
        add(esc + "[" + final);
        add(esc + "O" + final);
    }
    // The Linux console's F1-F5.
    for (int n = 1; n <= 5; ++n) add(esc + "[[" + static_cast<char>('A' + n - 1));
    add(esc + "[Z");
    for (auto [final, scan] : kKeypad) add(esc + "O" + final);
    for (char final : std::string_view("Mkmjo")) add(esc + "O" + final);
    return table;
}

}  // namespace

const std::vector<SequenceKey>& xtermKeySequences() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid and callers may hold on to it.
    static const std::vector<SequenceKey> table = buildSequences();
    return table;
}

KeyPress keyForSequence(std::string_view sequence) {
    if (sequence.size() < 3 || sequence[0] != '\x1b') return {};
    const std::string_view rest = sequence.substr(2);
    if (sequence[1] == 'O' && rest.size() == 1) {
        const char final = rest[0];
        if (final >= 'P' && final <= 'S') return ext(functionScan(final - 'P' + 1, kPlain));
        if (final >= 'a' && final <= 'd') {
            // rxvt's Ctrl+arrows.
            return ext(cursorKeyOfFinal(static_cast<char>(final - 'a' + 'A'))->ctrl);
        }
        if (const CursorKey* key = cursorKeyOfFinal(final)) return ext(key->plain);
        for (auto [keypad, scan] : kKeypad) {
            if (keypad == final) return ext(scan);
        }
        constexpr std::array<std::pair<char, std::uint8_t>, 5> kKeypadCharacters{
            {{'M', keys::kEnter}, {'k', '+'}, {'m', '-'}, {'j', '*'}, {'o', '/'}}};
        for (auto [keypad, character] : kKeypadCharacters) {
            if (keypad == final) return KeyPress::character(character);
        }
        return {};
    }
    if (sequence[1] != '[') return {};
    if (rest.size() == 2 && rest[0] == '[' && rest[1] >= 'A' && rest[1] <= 'E') {
        return ext(functionScan(rest[1] - 'A' + 1, kPlain));  // the Linux console
    }
    if (rest == "Z") return ext(keys::kScanShiftTab);
    const std::optional<ControlSequence> parsed = parseControlSequence(rest);
    return parsed ? keyOfControlSequence(*parsed) : KeyPress{};
}

KeyPress keyForEntryKey(std::string_view name, std::string_view sequence) {
    // A function key says what it is in its bytes where it can (rxvt's
    // numbering of the kfN differs from xterm's); only one that cannot
    // (cons25's "ESC [ Y", a vt100's "ESC O t") is known by its name.
    if (name.starts_with("kf")) {
        KeyPress key = keyForSequence(sequence);
        if (isFunctionKey(key)) return key;
    }
    return keyForCapability(name);
}

KeyPress keyForCapability(std::string_view name) {
    // Terminfo numbers the modified function keys as xterm sends them:
    // F13-F24 Shift, F25-F36 Ctrl, F37-F48 Ctrl+Shift (Ctrl on a PC),
    // F49-F60 Alt.
    if (name.size() > 2 && name.starts_with("kf")) {
        int n = 0;
        for (char c : name.substr(2)) {
            if (c < '0' || c > '9') return {};
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 60) return {};
        int group = (n - 1) / 12;
        int key = (n - 1) % 12 + 1;
        constexpr std::array<Modifier, 5> kGroupModifier{kPlain, kShift, kCtrl, kCtrl, kAlt};
        return ext(functionScan(key, kGroupModifier[static_cast<std::size_t>(group)]));
    }
    struct Named {
        std::string_view name;
        int scan;
    };
    // Shifted keys and the keypad's corners are the plain keys on a PC.
    constexpr std::array<Named, 27> kNamed{{
        {"kcuu1", keys::kScanUp},
        {"kri", keys::kScanUp},
        {"kcud1", keys::kScanDown},
        {"kind", keys::kScanDown},
        {"kcub1", keys::kScanLeft},
        {"kLFT", keys::kScanLeft},
        {"kcuf1", keys::kScanRight},
        {"kRIT", keys::kScanRight},
        {"khome", keys::kScanHome},
        {"kHOM", keys::kScanHome},
        {"ka1", keys::kScanHome},
        {"kfnd", keys::kScanHome},
        {"kend", keys::kScanEnd},
        {"kEND", keys::kScanEnd},
        {"kc1", keys::kScanEnd},
        {"kslt", keys::kScanEnd},
        {"kpp", keys::kScanPgUp},
        {"kPRV", keys::kScanPgUp},
        {"ka3", keys::kScanPgUp},
        {"knp", keys::kScanPgDn},
        {"kNXT", keys::kScanPgDn},
        {"kc3", keys::kScanPgDn},
        {"kb2", 76},
        {"kich1", keys::kScanIns},
        {"kIC", keys::kScanIns},
        {"kdch1", keys::kScanDel},
        {"kDC", keys::kScanDel},
    }};
    for (const Named& named : kNamed) {
        if (named.name == name) return ext(named.scan);
    }
    if (name == "kcbt") return ext(keys::kScanShiftTab);
    if (name == "kbs") return keys::backspace();
    if (name == "kent") return keys::enter();
    if (name == "kspd") return KeyPress::character(26);  // the Linux console's entry binds Ctrl+Z
    return {};
}

KeyPress keyForCharacter(char32_t c) {
    if (c == 0) return ext(3);  // Ctrl+@ (Ctrl+Space), as the PC reports it
    if (c == 127) return keys::backspace();
    if (c < 127) return KeyPress::character(static_cast<std::uint8_t>(c));
    int byte = unicodeToCp437(c);
    // The glyphs of the control bytes ("♪" is 13, "←" 27, "⌂" 127) are
    // characters here, not Enter, Esc or Backspace: only what the terminal
    // sends as a control byte is a control key.
    if (byte < 32 || byte == 127 || byte > 255) return {};
    return KeyPress::character(static_cast<std::uint8_t>(byte));
}

// Works on a key already translated: extended keys are matched by scan code, characters by their
// byte. A key found in none of the tables is returned unchanged, so the result is nothing only
// when the key given was nothing.
KeyPress altKey(const KeyPress& key) {
    if (key.isExtended()) {
        int scan = key.scan();
        if (scan >= keys::kScanF1 && scan < keys::kScanF1 + 10)
            return ext(keys::kScanAltF1 + scan - keys::kScanF1);
        // Moves F11 and F12 from the plain pair starting at 133 to the Alt pair starting at 139,
        // the same numbers functionScan uses: 134 becomes 140.
        if (scan == keys::kScanF11 || scan == keys::kScanF12) return ext(139 + scan - 133);
        for (const CursorKey& cursor : kCursorKeys) {
            if (cursor.plain == scan) return ext(cursor.alt);
        }
        return key;
    }
    if (!key.isCharacter()) return key;
    // The PC keyboard's scan codes of the letter rows with Alt.
    constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr int kRowStart[] = {16, 30, 44};
    char c = static_cast<char>(key.first());
    // Alt+a and Alt+A are the same key on the keyboard, so letters are compared in upper case.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (int row = 0; row < 3; ++row) {
        // Scan codes run along a keyboard row, so the place in the row is the offset: 'S' is at 1
        // in the second row, which gives 30 + 1 = 31.
        std::size_t at = kRows[row].find(c);
        if (c != 0 && at != std::string_view::npos)
            return ext(kRowStart[row] + static_cast<int>(at));
    }
    // '1' to '9' give 120 to 128. Zero follows 9 on the keyboard but not in ASCII, so its 129 is
    // in the table below.
    if (c >= '1' && c <= '9') return ext(120 + c - '1');
    constexpr std::array<std::pair<std::uint8_t, int>, 16> kOthers{{{'0', 129},
                                                                    {'-', 130},
                                                                    {'=', 131},
                                                                    {'[', 26},
                                                                    {']', 27},
                                                                    {';', 39},
                                                                    {'\'', 40},
                                                                    {'`', 41},
                                                                    {'\\', 43},
                                                                    {',', 51},
                                                                    {'.', 52},
                                                                    {'/', 53},
                                                                    {keys::kBackspace, 14},
                                                                    {keys::kEnter, 28},
                                                                    {keys::kTab, 165},
                                                                    {keys::kEsc, 1}}};
    for (auto [character, scan] : kOthers) {
        if (key.first() == character) return ext(scan);
    }
    return key;
}

}  // namespace questioneer
