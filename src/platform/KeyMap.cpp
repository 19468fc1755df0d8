/*
 * Translates keys from the forms a terminal delivers them in (escape sequences, terminfo
 * capability names, Unicode characters) into PC keys, each a code page 437 byte or an extended
 * scan code. The sequence table is built once from the small tables at the top, and key names of a
 * terminfo entry are looked up apart from it. KeyAssembler uses the character and Alt translations
 * for typed text and for a key right after an ESC. The function key codes serve both sequences and
 * capabilities, and the cursor table both sequences and Alt, so a change there reaches both users.
 */
#include "platform/KeyMap.h"

#include <array>
#include <cstdint>

#include "console/Cp437.h"

namespace questioneer {

namespace {

using keys::F;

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

// xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl.
constexpr std::array<std::pair<int, Modifier>, 3> kModifierParameters{
    {{2, kShift}, {3, kAlt}, {5, kCtrl}}};

// Shift has no column of its own and falls through to the plain code, so Shift+Up comes out as Up.
int cursorScan(const CursorKey& key, Modifier modifier) {
    if (modifier == kCtrl) return key.ctrl;
    if (modifier == kAlt) return key.alt;
    return key.plain;
}

// The "~" numbers of F1..F12 (vt220 style; xterm sends F1-F4 as SS3 P..S).
constexpr std::array<int, 12> kFunctionNumbers{11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};

// Spells out each sequence in full, one entry per key and modifier, because the readers compare
// bytes and do not parse parameters. A combination that is not listed, such as parameter 6 for
// Ctrl+Shift, is therefore not recognised as a key.
std::vector<SequenceKey> buildSequences() {
    const std::string esc = "\x1b";
    std::vector<SequenceKey> table;
    auto add = [&](std::string sequence, KeyPress key) {
        table.push_back({std::move(sequence), std::move(key)});
    };

    for (int n = 1; n <= 12; ++n) {
        std::string number = std::to_string(kFunctionNumbers[n - 1]);
        // F1 to F4 have a letter form besides the number form: for F3 the letter is 'P' + 2 = 'R',
        // giving ESC O R plain and ESC [1;5R with Ctrl.
        if (n <= 4) {
            char final = static_cast<char>('P' + n - 1);
            add(esc + "O" + final, F(n));
            add(esc + "[[" + static_cast<char>('A' + n - 1), F(n));  // Linux console
            for (auto [parameter, modifier] : kModifierParameters) {
                add(esc + "[1;" + std::to_string(parameter) + final,
                    ext(functionScan(n, modifier)));
            }
        } else if (n == 5) {
            add(esc + "[[E", F(5));  // Linux console
        }
        // Outside the branches above, so F1 to F4 get the number form as well. F2 is ESC [12~, and
        // with Alt ESC [12;3~.
        add(esc + "[" + number + "~", ext(functionScan(n, kPlain)));
        for (auto [parameter, modifier] : kModifierParameters) {
            add(esc + "[" + number + ";" + std::to_string(parameter) + "~",
                ext(functionScan(n, modifier)));
        }
    }

    for (const CursorKey& key : kCursorKeys) {
        if (key.final != 0) {
            // Terminals send ESC [ A in normal cursor mode and ESC O A in application cursor mode;
            // both are bound, so the mode the terminal is in does not matter.
            add(esc + "[" + key.final, ext(key.plain));
            add(esc + "O" + key.final, ext(key.plain));
            for (auto [parameter, modifier] : kModifierParameters) {
                add(esc + "[1;" + std::to_string(parameter) + key.final,
                    ext(cursorScan(key, modifier)));
            }
        } else {
            std::string number = std::to_string(key.number);
            // The keys without a letter put their number where the letter keys have a 1: PgUp is
            // ESC [5~, and Ctrl+PgUp ESC [5;5~, where the second 5 is the modifier.
            add(esc + "[" + number + "~", ext(key.plain));
            for (auto [parameter, modifier] : kModifierParameters) {
                add(esc + "[" + number + ";" + std::to_string(parameter) + "~",
                    ext(cursorScan(key, modifier)));
            }
        }
    }
    // Home and End as tmux, screen and the Linux console (1~, 4~) or rxvt (7~, 8~) send them.
    add(esc + "[1~", ext(keys::kScanHome));
    add(esc + "[4~", ext(keys::kScanEnd));
    add(esc + "[7~", ext(keys::kScanHome));
    add(esc + "[8~", ext(keys::kScanEnd));
    add(esc + "[Z", ext(keys::kScanShiftTab));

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
    // The letters 'p' to 'y' stand for the keypad digits 0 to 9 and 'n' for the point: the 7 key
    // arrives as ESC O w and becomes Home. The 5 in the middle has no cursor meaning and gets scan
    // code 76.
    for (auto [final, scan] : kKeypad) add(esc + "O" + final, ext(scan));
    // Enter and the arithmetic keys give the same characters as on the main keyboard, not scan
    // codes.
    add(esc + "OM", keys::enter());
    add(esc + "Ok", keys::ch('+'));
    add(esc + "Om", keys::ch('-'));
    add(esc + "Oj", keys::ch('*'));
    add(esc + "Oo", keys::ch('/'));
    return table;
}

}  // namespace

const std::vector<SequenceKey>& xtermKeySequences() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid and callers may hold on to it.
    static const std::vector<SequenceKey> table = buildSequences();
    return table;
}

KeyPress keyForCapability(std::string_view name) {
    // Terminfo numbers the modified function keys as xterm sends them:
    // F13-F24 Shift, F25-F36 Ctrl, F49-F60 Alt (F37-F48 are Ctrl+Shift).
    if (name.size() > 2 && name.starts_with("kf")) {
        int n = 0;
        for (char c : name.substr(2)) {
            if (c < '0' || c > '9') return {};
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 60) return {};
        // Splits the number into a block of twelve and a key within it. For kf26, group is 25 / 12
        // = 2 (Ctrl) and key is 25 % 12 + 1 = 2, so it is Ctrl+F2. The range check before it keeps
        // group within 0 to 4, the size of the table below.
        int group = (n - 1) / 12;
        int key = (n - 1) % 12 + 1;
        constexpr std::array<int, 5> kGroupModifier{kPlain, kShift, kCtrl, -1, kAlt};
        // The block kf37 to kf48 has no scan codes in functionScan; -1 must be caught here, before
        // it is used as an array index.
        if (kGroupModifier[group] < 0) return {};
        return ext(functionScan(key, static_cast<Modifier>(kGroupModifier[group])));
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
    // Zero and 127 are taken out first, because the test for plain ASCII below would pass 0 on as
    // a character. What is left below 127, control characters included, has the same value in code
    // page 437 and needs no lookup.
    if (c == 0) return ext(3);  // Ctrl+@ (Ctrl+Space), as the PC reports it
    if (c == 127) return keys::backspace();
    if (c < 127) return KeyPress::character(static_cast<std::uint8_t>(c));
    int byte = unicodeToCp437(c);
    // Checked before the cast, which would otherwise fold a value outside one byte onto some other
    // character.
    if (byte <= 0 || byte > 255) return {};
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
