// The key reader with the key strings of the terminfo entries of the
// terminals the program meets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KeyPrint.h"
#include "platform/KeyMap.h"
#include "platform/KeyReader.h"
#include "platform/Terminfo.h"

namespace questioneer {
namespace {

KeyPress ext(int scan) {
    return KeyPress::extended(static_cast<std::uint8_t>(scan));
}
KeyPress chr(int c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}

// The reader of the keys of one terminal type, given the bytes as if they
// were typed, all at once.
class TypedKeys {
public:
    // An entry that cannot be loaded leaves the reader unset and the error text is dropped. Tests
    // must therefore assert ready() before they call type(), which uses the reader without
    // looking.
    explicit TypedKeys(const char* term) {
        std::string error;
        if (auto info = Terminfo::load(term, error)) reader_.emplace(keySequencesOf(*info));
    }
    bool ready() const { return reader_.has_value(); }

    // The keys the bytes make (dropped ones left out); an escape sequence
    // still begun when the bytes end has waited its delay.
    std::vector<KeyPress> type(const std::string& bytes) {
        reader_->feed(bytes);
        std::vector<KeyPress> keys;
        KeyPress key;
        // Complete keys are drained first, and the delay is declared over only when bytes are
        // still held back. Timing out releases keys to be read but may leave another begun
        // sequence behind, so the loop goes round until nothing waits. For a lone ESC the first
        // pass reads nothing, and the key 27 comes after the time-out.
        for (;;) {
            while (reader_->read(key)) {
                // A successful read can yield an empty key, as for a euro sign. It is skipped here
                // and must not end the loop, or the keys typed after it would be lost.
                if (!key.none()) keys.push_back(key);
            }
            if (!reader_->waiting()) break;
            reader_->timeOut();
        }
        // One reader serves a whole table of cases, so a byte left over here would become part of
        // the next case.
        EXPECT_TRUE(reader_->empty());
        return keys;
    }

private:
    // Optional because a reader can be built only from an entry that was loaded.
    std::optional<KeyReader> reader_;
};

// One row of the table: the bytes sent in one go and the keys expected from them, in order. An
// empty list means that the bytes make no key at all. The bytes are built from a C string, so a
// NUL among them would end the row's input early.
struct Typed {
    const char* name;
    std::string bytes;
    std::vector<KeyPress> keys;
};

const std::vector<Typed>& typedKeys() {
    // Some literals are split because a hex escape takes in every hex digit after it: written in
    // one piece, ESC and "a" would be the single escape \x1ba. In the rows with broken UTF-8 the
    // letter that cuts a character short is kept. The overlong form e0 80 a9 must not arrive as
    // ')', the character its bits spell.
    static const std::vector<Typed> table = {
        {"F1", "\x1bOP", {ext(59)}},
        {"F2", "\x1bOQ", {ext(60)}},
        {"F3", "\x1bOR", {ext(61)}},
        {"F4", "\x1bOS", {ext(62)}},
        {"F5", "\x1b[15~", {ext(63)}},
        {"F6", "\x1b[17~", {ext(64)}},
        {"F7", "\x1b[18~", {ext(65)}},
        {"F8", "\x1b[19~", {ext(66)}},
        {"F9", "\x1b[20~", {ext(67)}},
        {"F10", "\x1b[21~", {ext(68)}},
        {"F11", "\x1b[23~", {ext(133)}},
        {"F12", "\x1b[24~", {ext(134)}},
        {"F1 (Linux console)", "\x1b[[A", {ext(59)}},
        {"Shift+F1", "\x1b[1;2P", {ext(84)}},
        {"Shift+F4", "\x1b[1;2S", {ext(87)}},
        {"Shift+F5", "\x1b[15;2~", {ext(88)}},
        {"Shift+F10", "\x1b[21;2~", {ext(93)}},
        {"Ctrl+F1", "\x1b[1;5P", {ext(94)}},
        {"Ctrl+F4", "\x1b[1;5S", {ext(97)}},
        {"Ctrl+F5", "\x1b[15;5~", {ext(98)}},
        {"Ctrl+F7", "\x1b[18;5~", {ext(100)}},
        {"Ctrl+F10", "\x1b[21;5~", {ext(103)}},
        {"Alt+F1", "\x1b[1;3P", {ext(104)}},
        {"Alt+F10", "\x1b[21;3~", {ext(113)}},
        {"Up (keypad mode)", "\x1bOA", {ext(72)}},
        {"Down (keypad mode)", "\x1bOB", {ext(80)}},
        {"Right (keypad mode)", "\x1bOC", {ext(77)}},
        {"Left (keypad mode)", "\x1bOD", {ext(75)}},
        {"Up", "\x1b[A", {ext(72)}},
        {"Left", "\x1b[D", {ext(75)}},
        {"Home (xterm)", "\x1bOH", {ext(71)}},
        {"End (xterm)", "\x1bOF", {ext(79)}},
        {"Home (tmux)", "\x1b[1~", {ext(71)}},
        {"End (tmux)", "\x1b[4~", {ext(79)}},
        {"Ins", "\x1b[2~", {ext(82)}},
        {"Del", "\x1b[3~", {ext(83)}},
        {"PgUp", "\x1b[5~", {ext(73)}},
        {"PgDn", "\x1b[6~", {ext(81)}},
        {"Shift+Tab", "\x1b[Z", {ext(15)}},
        {"Ctrl+Left", "\x1b[1;5D", {ext(115)}},
        {"Ctrl+Right", "\x1b[1;5C", {ext(116)}},
        {"keypad 4", "\x1bOt", {ext(75)}},
        {"keypad 6", "\x1bOv", {ext(77)}},
        {"keypad Enter", "\x1bOM", {chr(13)}},
        {"letters", "qA", {chr('q'), chr('A')}},
        {"Enter", "\r", {chr(13)}},
        {"Backspace (DEL)", "\x7f", {chr(8)}},
        {"Backspace (Ctrl+H)", "\x08", {chr(8)}},
        {"Tab", "\t", {chr(9)}},
        {"Ctrl+A", "\x01", {chr(1)}},
        {"Ctrl+C", "\x03", {chr(3)}},
        {"Ctrl+Z", "\x1a", {chr(26)}},
        {"e acute in UTF-8", "\xc3\xa9", {chr(130)}},
        {"box corner in UTF-8", "\xe2\x95\x94", {chr(201)}},
        {"euro sign: no code page 437 byte", "\xe2\x82\xac", {}},
        // A byte that is no UTF-8 is dropped alone; the keys after it arrive.
        {"invalid byte in a burst",
         "A\xff"
         "BCD",
         {chr('A'), chr('B'), chr('C'), chr('D')}},
        {"stray continuation byte",
         "A\x80"
         "B",
         {chr('A'), chr('B')}},
        {"lead byte cut off by a letter",
         "\xc3"
         "AB",
         {chr('A'), chr('B')}},
        {"three-byte character cut off",
         "\xe2\x95"
         "A",
         {chr('A')}},
        {"cut off by an escape sequence", "\xc3\x1bOP", {ext(59)}},
        {"overlong encoding",
         "\xe0\x80\xa9"
         "A",
         {chr('A')}},
        {"surrogate",
         "\xed\xa0\x80"
         "A",
         {chr('A')}},
        {"Alt with an invalid byte",
         "\x1b\xff"
         "A",
         {chr(27), chr('A')}},
        {"Alt+e acute", "\x1b\xc3\xa9", {chr(130)}},
        {"Esc", "\x1b", {chr(27)}},
        {"Esc twice", "\x1b\x1b", {chr(27), chr(27)}},
        {"Alt+q", "\x1bq", {ext(16)}},
        {"Alt+Q", "\x1bQ", {ext(16)}},
        {"Alt+a",
         "\x1b"
         "a",
         {ext(30)}},
        {"Alt+1",
         "\x1b"
         "1",
         {ext(120)}},
        {"Alt+0",
         "\x1b"
         "0",
         {ext(129)}},
        {"Alt+F1 (meta sends escape)", "\x1b\x1bOP", {ext(104)}},
        {"a key between letters", "a\x1bOPb", {chr('a'), ext(59), chr('b')}},
        // A sequence no table has: the ESC with the byte after it is Alt+[,
        // the rest are the characters they are.
        {"unknown sequence", "\x1b[1;5z", {ext(26), chr('1'), chr(';'), chr('5'), chr('z')}},
        {"start of a sequence alone", "\x1b[1;5", {ext(26), chr('1'), chr(';'), chr('5')}},
    };
    return table;
}

class KeyReaderTest : public testing::TestWithParam<const char*> {};

// The same table holds for each terminal type in the list below, whether a sequence comes from its
// terminfo entry or from the built-in ones. The rows run through one reader in turn, so state that
// outlives a row shows up as a wrong key in a later one.
TEST_P(KeyReaderTest, TypedBytesArriveAsPcKeys) {
    TypedKeys terminal(GetParam());
    ASSERT_TRUE(terminal.ready()) << GetParam();
    for (const Typed& typed : typedKeys()) {
        EXPECT_EQ(terminal.type(typed.bytes), typed.keys) << typed.name;
    }
}

TEST_P(KeyReaderTest, EveryXtermSequenceArrivesAsOneKey) {
    TypedKeys terminal(GetParam());
    ASSERT_TRUE(terminal.ready()) << GetParam();
    for (const SequenceKey& entry : xtermKeySequences()) {
        // Comparing with a list of exactly one key also catches a sequence that falls apart into
        // Alt+[ and loose characters. The ESC is left out of the message so that a failure does
        // not send a control sequence to the terminal.
        EXPECT_EQ(terminal.type(entry.sequence), std::vector<KeyPress>{entry.key})
            << "ESC " << entry.sequence.substr(1);
    }
}

// The rest of a sequence that comes with a later read still makes one key;
// nothing is taken before it has come.
TEST_P(KeyReaderTest, ASequenceSplitBetweenReadsIsOneKey) {
    std::string error;
    auto info = Terminfo::load(GetParam(), error);
    ASSERT_TRUE(info) << error;
    // The reader is driven directly here, because type() would time out the unfinished sequence
    // and break it up.
    KeyReader reader(keySequencesOf(*info));
    KeyPress key;
    // These bytes begin F5, ESC [ 1 5 ~, but also other sequences such as Ctrl+Left, so no key can
    // be decided yet.
    reader.feed("\x1b[1");
    EXPECT_FALSE(reader.read(key));
    // Tells the caller that a begun sequence is held back and that the escape delay applies.
    // Without it, a lone ESC could not be told from an idle reader.
    EXPECT_TRUE(reader.waiting());
    reader.feed("5~");
    ASSERT_TRUE(reader.read(key));
    EXPECT_EQ(key, ext(63));
    EXPECT_TRUE(reader.empty());
}

TEST(EscapeDelayTest, ESCDELAYInMillisecondsOr100) {
    struct Case {
        const char* escdelay;
        long ms;
    };
    // A value counts only if the whole text is a plain number: a sign, a leading space or a
    // trailing unit gives the default of 100. Zero is valid and is not taken for unset. A number
    // that is too large is cut to 60000, one minute, instead of falling back to the default.
    const Case cases[] = {
        {nullptr, 100}, {"", 100},   {"40", 40},    {"0", 0},     {"250", 250},
        {"abc", 100},   {"-5", 100}, {"12ms", 100}, {" 50", 100}, {"999999999999", 60000},
    };
    for (const Case& c : cases) {
        // Streaming a null char pointer is undefined, so the unset case prints a word instead.
        EXPECT_EQ(escapeDelay(c.escdelay).count(), c.ms) << (c.escdelay ? c.escdelay : "unset");
    }
}

// Keys that one terminal sends its own way: the entry's strings win over
// the built-in ones, and rxvt's modifiers are read from the bytes.
TEST(KeyReaderEntryTest, EachTerminalsOwnKeysArriveAsItMeansThem) {
    struct Case {
        const char* term;
        const char* name;
        std::string bytes;
        KeyPress key;
    };
    // The same bytes can be different keys: ESC O t is F5 on a vt100 but keypad 4 where the entry
    // does not claim it. On cons25, ESC [ Z stands for two keys of the entry, and Shift+Tab must
    // win. In the rxvt-unicode row, 26 is the number of Shift+F4, and the final ^ adds Ctrl, which
    // outranks Shift and gives 97.
    const Case cases[] = {
        {"vt100", "F5", "\x1bOt", ext(63)},
        {"vt100", "F6", "\x1bOu", ext(64)},
        {"vt100", "F7", "\x1bOv", ext(65)},
        {"vt100", "F9", "\x1bOw", ext(67)},
        {"vt100", "F10", "\x1bOx", ext(68)},
        {"vt100", "F1", "\x1bOP", ext(59)},
        {"vt100", "the built-in table fills the rest", "\x1b[1;5D", ext(115)},
        {"rxvt", "Ctrl+F6", "\x1b[17^", ext(99)},
        {"rxvt", "Ctrl+F7", "\x1b[18^", ext(100)},
        {"rxvt", "Shift+F3", "\x1b[25~", ext(86)},
        {"rxvt", "Shift+F12", "\x1b[24$", ext(136)},
        {"rxvt", "Home", "\x1b[7~", ext(71)},
        {"rxvt-unicode", "Ctrl+F7", "\x1b[18^", ext(100)},
        {"rxvt-unicode", "Ctrl+Shift+F4", "\x1b[26^", ext(97)},
        {"rxvt-unicode", "Ctrl+Up", "\x1bOa", ext(141)},
        {"cons25", "Shift+F1", "\x1b[Y", ext(84)},
        {"cons25", "Shift+Tab over Shift+F2", "\x1b[Z", ext(15)},
        {"cons25", "F1", "\x1b[M", ext(59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.name);
        // A fresh reader for each row, since each needs the key strings of its own terminal type.
        TypedKeys terminal(c.term);
        ASSERT_TRUE(terminal.ready());
        EXPECT_EQ(terminal.type(c.bytes), std::vector<KeyPress>{c.key});
    }
}

// A terminal type belongs here only if its entry agrees with the whole shared table. vt100 would
// fail it, as its ESC O t is F5 and the table expects keypad 4, so it is tested by its own rows
// above.
INSTANTIATE_TEST_SUITE_P(Terminals, KeyReaderTest,
                         testing::Values("xterm-256color", "tmux-256color", "screen-256color",
                                         "linux", "xterm", "rxvt", "rxvt-unicode"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 // GoogleTest accepts only letters, digits and underscores in the
                                 // name of a parameterised test, so xterm-256color becomes
                                 // xterm_256color. Names must also stay distinct after this
                                 // change.
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace questioneer
