/*
 * Reads a tune text with one position moving through it, a command letter at a time, and turns
 * notes and rests into frequencies and durations for a callback. Octave, length, tempo and
 * articulation commands change the caller's TuneState, which later notes use, so the order of
 * commands matters and their effect outlasts the reader. Characters are seen through peek, which
 * skips blanks and raises letters to upper case, so "c # 4" reads as "C#4".
 */
#include "console/Tune.h"

#include <algorithm>
#include <optional>

#include "base/DeviceError.h"

namespace questioneer {

namespace {

// The semitones C to B of octave 6, in hertz; lower octaves halve them.
constexpr int kOctave6[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                              5920, 6272, 6645, 7040, 7459, 7902};
// The semitone of each letter A to G, counted from C.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

// A whole note at tempo 1 (one quarter a minute): 4 minutes of 400 units a second.
constexpr int kWholeNoteUnitsAtTempo1 = 96000;
// Five digits reach 99999 at most, so the sum in numberIn cannot overflow an int.
constexpr int kMaxDigits = 5;

[[noreturn]] void breaks() {
    fail(ErrorKind::IllegalFunctionCall, "playTune");
}

// Integer halvings, the last one rounded to nearest (a half rounds up).
int pitch(int octave, int semitone) {
    // C of octave 4 needs two halvings: 4186 becomes 2093, then (2093 + 1) / 2 = 1047, for 1046.5
    // rounded up. Octave 6 returns early because the shift count would be -1.
    const int halvings = 6 - octave;
    const int f = kOctave6[semitone];
    if (halvings == 0) return f;
    return ((f >> (halvings - 1)) + 1) / 2;
}

class TuneReader {
public:
    TuneReader(std::string_view text, TuneState& state,
               const std::function<void(const TuneSound&)>& sound)
        : text_(text), state_(state), sound_(sound) {}

    void readAll() {
        while (std::optional<char> c = next()) command(*c);
    }

private:
    void command(char c) {
        switch (c) {
            case 'A':
            case 'B':
            case 'C':
            case 'D':
            case 'E':
            case 'F':
            case 'G':
                return note(c);
            case 'N': {
                // Notes count up from C of octave 0: 1 is that C, 46 gives octave 3 and semitone
                // 9, and 84 is B of octave 6. The current octave is neither used nor changed, and
                // a dot after the number is not read here, so it breaks the tune.
                const int n = numberIn(0, 84);
                if (n == 0) return rest(state_.length);
                return play((n - 1) / 12, (n - 1) % 12, state_.length, 0);
            }
            case 'O':
                state_.octave = numberIn(0, 6);
                return;
            case '<':
                // Stepping past either end is ignored, while O with a number out of range breaks
                // the tune.
                if (state_.octave > 0) --state_.octave;
                return;
            case '>':
                if (state_.octave < 6) ++state_.octave;
                return;
            case 'L':
                // Zero is refused here, because duration divides by the length.
                state_.length = numberIn(1, 64);
                return;
            case 'T':
                state_.tempo = numberIn(32, 255);
                return;
            case 'P': {
                const int n = numberIn(0, 64);
                // P0 makes no sound at all, unlike N0, which rests for the default length.
                if (n != 0) rest(n);
                return;
            }
            case 'M':
                return mode();
            default:
                breaks();
        }
    }

    void note(char letter) {
        int semitone = kLetterSemitone[letter - 'A'];
        const std::optional<char> sign = peek();
        if (sign == '#' || sign == '+') {
            // B# and C- would index outside the twelve semitones. E# and F- are refused as well,
            // although their semitones exist.
            if (letter == 'B' || letter == 'E') breaks();
            ++semitone;
            take();
        } else if (sign == '-') {
            if (letter == 'C' || letter == 'F') breaks();
            --semitone;
            take();
        }
        int length = 0;
        if (peekDigit()) length = numberIn(0, 64);
        // A written 0 means the same as no number: the default length.
        if (length == 0) length = state_.length;
        int dots = 0;
        while (peek() == '.') {
            take();
            ++dots;
        }
        play(state_.octave, semitone, length, dots);
    }

    void mode() {
        const std::optional<char> c = next();
        if (!c) breaks();
        switch (*c) {
            case 'N':
                state_.articulation = TuneState::Articulation::Normal;
                return;
            case 'L':
                state_.articulation = TuneState::Articulation::Legato;
                return;
            case 'S':
                state_.articulation = TuneState::Articulation::Staccato;
                return;
            case 'F':
                state_.background = false;
                return;
            case 'B':
                state_.background = true;
                return;
            default:
                breaks();
        }
    }

    // A note or rest of length n (with dots) at the tempo, in units.
    int duration(int length, int dots) const {
        // A quarter at tempo 120 is 96000 / 480 = 200 units, half a second. The largest divisor,
        // 64 * 255, still leaves 5 units, so the result is never zero.
        const int d = kWholeNoteUnitsAtTempo1 / (length * state_.tempo);
        int total = d;
        // Each dot adds half of what was added before: 200 becomes 300 with one dot and 350 with
        // two. The additions shrink to zero, so many dots stay below twice the length.
        int added = d / 2;
        for (int i = 0; i < dots; ++i) {
            total += added;
            added /= 2;
        }
        return total;
    }

    void play(int octave, int semitone, int length, int dots) {
        const int d = duration(length, dots);
        int sounds = d;
        int silent = 0;
        switch (state_.articulation) {
            case TuneState::Articulation::Legato:
                break;
            case TuneState::Articulation::Normal:
                // Of 200 units 175 sound and 25 are silent. Both parts round down, so 5 units give
                // 4 and no silence is sent.
                sounds = 7 * d / 8;
                silent = d / 8;
                break;
            case TuneState::Articulation::Staccato:
                sounds = 3 * d / 4;
                silent = d / 4;
                break;
        }
        sound_(TuneSound{pitch(octave, semitone), std::max(sounds, 1)});
        if (silent > 0) sound_(TuneSound{0, silent});
    }

    void rest(int length) { sound_(TuneSound{0, duration(length, 0)}); }

    // A number of up to five digits, blanks between them skipped; only its low
    // eight bits count.
    int numberIn(int low, int high) {
        if (!peekDigit()) breaks();
        int value = 0;
        int digits = 0;
        while (peekDigit()) {
            if (++digits > kMaxDigits) breaks();
            value = value * 10 + (take() - '0');
        }
        // The range is checked after the cut to eight bits: T300 becomes tempo 44 and is accepted,
        // while L256 becomes 0 and breaks the tune.
        value &= 0xFF;
        if (value < low || value > high) breaks();
        return value;
    }

    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    // Moves past blanks but not past the character itself, so repeated calls give the same answer.
    std::optional<char> peek() {
        skipBlanks();
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_];
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }

    bool peekDigit() {
        const std::optional<char> c = peek();
        return c && *c >= '0' && *c <= '9';
    }

    char take() {
        // Needs a character to be there: callers look with peek or peekDigit first.
        const char c = *peek();
        ++pos_;
        return c;
    }

    std::optional<char> next() {
        if (!peek()) return std::nullopt;
        return take();
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    // The state and the callback are references to the caller's objects, so a reader must not
    // outlive the call that made it.
    TuneState& state_;
    const std::function<void(const TuneSound&)>& sound_;
};

}  // namespace

void readTune(std::string_view text, TuneState& state,
              const std::function<void(const TuneSound&)>& sound) {
    TuneReader(text, state, sound).readAll();
}

}  // namespace questioneer
