/*
 * Turns notes read from other tools' decks into bank records, and bank records back into UTF-8
 * question and answer pairs. A note passes through as views: HTML texts are first reduced into
 * per-thread strings, then each text is converted for the bank, and the first refusal ends the
 * work with a problem that names its place. That place is a line and column, or a note number
 * where the note has one. The line reader beside it serves text decks from one buffer, so a line
 * it hands out must be used or copied before the next is asked for.
 */
#include "banktool/Deck.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "bank/TypeableAnswers.h"

namespace questioneer::banktool {

namespace {

// The bytes asked for in one read, 262144. It does not limit a line: the buffer grows by another
// piece until the line's end is found.
constexpr std::size_t kPiece = std::size_t{1} << 18;

// The lead byte carries the high bits and each later byte six more: U+00E9 gives 0xC0 | 3 and 0x80
// | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The character of an entity's name ("amp", "#233", "#xE9"), or 0.
char32_t entity(std::string_view name) {
    static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
        {"amp", U'&'},         {"lt", U'<'},         {"gt", U'>'},         {"quot", U'"'},
        {"apos", U'\''},       {"nbsp", U'\u00A0'},  {"ndash", U'\u2013'}, {"mdash", U'\u2014'},
        {"hellip", U'\u2026'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'}, {"ldquo", U'\u201C'},
        {"rdquo", U'\u201D'},
    };
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        char32_t cp = 0;
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // Seven digits are at most 0xFFFFFFF, so the sum below cannot overflow 32 bits and the
        // range check at the end sees the true value.
        if (digits.empty() || digits.size() > 7) return 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9' ? c - '0' : -1;
            // Setting bit 0x20 folds upper case to lower, so "E9" and "e9" both give 14 * 16 + 9 =
            // 233.
            if (hex && d < 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) d = (c | 0x20) - 'a' + 10;
            if (d < 0) return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
        }
        return cp > 0 && cp <= 0x10FFFF ? cp : 0;
    }
    for (const auto& [n, cp] : kNamed) {
        if (n == name) return cp;
    }
    return 0;
}

// Whether the tag (its text between "<" and ">") breaks the line.
bool breaksLine(std::string_view tag) {
    std::string name;
    for (char c : tag) {
        if (c == ' ' || c == '/' || c == '\t') {
            // A slash before the name is passed over, so "/div" breaks the line as "div" does;
            // after the name it ends it, so "br/" is "br".
            if (name.empty() && c == '/') continue;
            break;
        }
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name == "br" || name == "div" || name == "p" || name == "li" || name == "tr";
}

}  // namespace

std::string problemText(const std::string& file, const ImportProblem& problem) {
    std::string text = file + ":";
    if (!problem.place.empty()) {
        text += problem.place;
    } else {
        text += std::to_string(problem.line) + ":" + std::to_string(problem.column);
    }
    return text + (problem.note ? ": note: " : ": ") + problem.what;
}

// The texts are not copied: the view holds only as long as `note` lives and its strings are
// unchanged.
NoteView viewOf(const Note& note) {
    NoteView view;
    view.choice = note.choice;
    view.question = note.question;
    for (std::size_t i = 0; i < note.answers.size(); ++i) view.answers[i] = note.answers[i];
    view.correct = note.correct;
    view.questionAt = note.questionAt;
    view.answerAt = note.answerAt;
    view.verbatim = note.verbatim;
    view.html = note.html;
    view.number = note.number;
    return view;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte "é" counts once.
std::uint64_t characters(std::string_view utf8) {
    std::uint64_t n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

namespace {

std::string placeOf(const NoteView& note) {
    return note.number > 0 ? "note " + std::to_string(note.number) : std::string();
}

// `why.at` is a byte offset, a column counts characters. For a text at column 5 holding "aéx" and
// refused at byte 3, the two characters before it give column 7. Without `verbatim` the offset
// does not match the source, so the text's beginning is named.
ImportProblem at(const NoteView& note, const Place& place, std::string_view text,
                 const TextRefusal& why) {
    ImportProblem problem{place.line, place.column, why.what, placeOf(note)};
    if (note.verbatim && why.at != std::string_view::npos) {
        problem.column += characters(text.substr(0, why.at));
    }
    return problem;
}

}  // namespace

namespace {

// The note with its HTML reduced to text, in `texts`.
NoteView reduced(const NoteView& html, std::array<std::string, 7>& texts) {
    NoteView note = html;
    const auto reduce = [&](std::string_view& text, std::string& into) {
        into.clear();
        appendHtmlText(text, into);
        // One text changed by the reduction clears the flag for the whole note. The comparison
        // must come before `text` is pointed at the reduced string, or it would compare that
        // string with itself.
        note.verbatim = note.verbatim && into == text;
        text = into;
    };
    reduce(note.question, texts[0]);
    reduce(note.correct, texts[6]);
    if (note.choice) {
        for (std::size_t i = 0; i < note.answers.size(); ++i) reduce(note.answers[i], texts[i + 1]);
    }
    return note;
}

}  // namespace

// Fields are cleared one by one because the caller's record may still hold an earlier note. After
// a refusal the record is only partly filled and must not be used.
bool noteToRecord(const BankText& text, const NoteView& original, QuestionRecord& record,
                  ImportProblem& problem, ImportProblem& left) {
    // The memory of the texts is kept for the thread's next note.
    thread_local std::array<std::string, 7> texts;
    const NoteView note = original.html ? reduced(original, texts) : original;
    TextRefusal why;
    record.type = note.choice ? "Y" : "N";
    record.question.clear();
    if (!text.text(note.question, record.question, why)) {
        problem = at(note, note.questionAt, note.question, why);
        return false;
    }
    record.correct.clear();
    // Runs for open notes too, so that no answers of an earlier multiple choice stay in the
    // record.
    for (std::size_t i = 0; i < record.answers.size(); ++i) {
        record.answers[i].clear();
        if (note.choice && !text.text(note.answers[i], record.answers[i], why)) {
            problem = at(note, note.answerAt, note.answers[i], why);
            return false;
        }
    }
    if (note.choice) {
        record.correct = note.correct;
        return true;
    }
    std::string leftOut;
    if (!text.openAnswer(note.correct, record.correct, why, leftOut)) {
        problem = at(note, note.answerAt, note.correct, why);
        return false;
    }
    // Reset first, so an empty `what` tells the caller that nothing was left out.
    left = {};
    if (!leftOut.empty()) {
        left = {note.answerAt.line, note.answerAt.column,
                "left out of the open answer, which the game's keys cannot type: " + leftOut,
                placeOf(note), true};
    }
    return true;
}

// At least one digit must stand between "{{c" and "::": "{{c1::Paris}}" is a cloze, "{{c::Paris}}"
// is not.
bool holdsCloze(std::string_view text) {
    for (std::size_t at = text.find("{{c"); at != std::string_view::npos;
         at = text.find("{{c", at + 1)) {
        std::size_t i = at + 3;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i > at + 3 && text.substr(i).starts_with("::")) return true;
    }
    return false;
}

std::string htmlText(std::string_view html) {
    std::string out;
    appendHtmlText(html, out);
    return out;
}

// Appends to `out` without clearing it. A "<", "&" or "[sound:" that does not form a complete tag,
// known entity or closed reference falls through to the end of the loop and is kept as text, one
// byte at a time, so each pass moves on.
void appendHtmlText(std::string_view html, std::string& out) {
    std::size_t i = 0;
    while (i < html.size()) {
        std::size_t plain = i;
        // Copies a run of ordinary text at once. The cast keeps UTF-8 bytes above 0x7F in the run
        // where `char` is signed.
        while (plain < html.size() && html[plain] != '<' && html[plain] != '&' &&
               html[plain] != '[' && static_cast<unsigned char>(html[plain]) >= 0x20) {
            ++plain;
        }
        out.append(html.data() + i, plain - i);
        i = plain;
        if (i == html.size()) break;
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end != std::string_view::npos) {
                // No blank is put at the very start: "<div>a<br>b" gives "a b".
                if (breaksLine(html.substr(i + 1, end - i - 1)) && !out.empty()) out += ' ';
                i = end + 1;
                continue;
            }
        } else if (c == '&') {
            const std::size_t end = html.find(';', i);
            // Leaves room for nine characters between "&" and ";", just enough for "#x" and seven
            // digits, and keeps a stray "&" from pairing with a distant semicolon.
            if (end != std::string_view::npos && end - i <= 10) {
                const char32_t cp = entity(html.substr(i + 1, end - i - 1));
                if (cp != 0) {
                    appendUtf8(out, cp);
                    i = end + 1;
                    continue;
                }
            }
        } else if (html.substr(i).starts_with("[sound:")) {
            const std::size_t end = html.find(']', i);
            if (end != std::string_view::npos) {
                i = end + 1;
                continue;
            }
        }
        // A line end or a tab in HTML is white space like a blank.
        out += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
        ++i;
    }
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Relies on `toUtf8` appending to its target. With a gap of one blank, "Which?" and answers "one",
// "two" begin "Which? A. one B. two".
OpenPair openPair(const Cp437Text& cp437, const QuestionRecord& record, std::string_view gap) {
    OpenPair pair;
    cp437.toUtf8(record.question, pair.question);
    if (record.type != "Y") {
        cp437.toUtf8(record.correct, pair.answer);
        return pair;
    }
    for (std::size_t i = 0; i < record.answers.size(); ++i) {
        pair.question += gap;
        pair.question += static_cast<char>('A' + i);
        pair.question += ". ";
        cp437.toUtf8(record.answers[i], pair.question);
    }
    pair.answer = record.correct;
    return pair;
}

bool LineSource::fill() {
    if (ended_) return false;
    // Drops the lines already handed out and moves the unfinished one to the front, which ends
    // earlier views and makes `at_` zero.
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    ssize_t got;
    do {
        got = ::read(fd_, buffer_.data() + had, kPiece);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw std::system_error(errno, std::generic_category());
    buffer_.resize(had + static_cast<std::size_t>(got));
    ended_ = got == 0;
    return got > 0;
}

bool LineSource::next(std::string_view& line) {
    std::size_t searched = at_;
    for (;;) {
        const std::size_t end = buffer_.find(rowEnd_, searched);
        if (end != std::string::npos) {
            std::size_t stop = end;
            // Only a plain line feed takes a carriage return with it, and never one from before
            // this line's start.
            if (rowEnd_ == "\n" && stop > at_ && buffer_[stop - 1] == '\r') --stop;
            line = std::string_view(buffer_).substr(at_, stop - at_);
            at_ = end + rowEnd_.size();
            ++number_;
            return true;
        }
        // Taken before `fill` moves the buffer. With 10 bytes kept and a two-byte separator the
        // search resumes at 9, since the last kept byte may be the separator's first.
        const std::size_t kept = buffer_.size() - at_;
        if (!fill()) break;
        // Search again only where a separator could now be found.
        searched = at_ + (kept >= rowEnd_.size() ? kept - rowEnd_.size() + 1 : 0);
    }
    // What is left after the last separator is a line only if it has bytes: "a\n" gives one line,
    // "a\nb" two.
    if (at_ >= buffer_.size()) return false;
    line = std::string_view(buffer_).substr(at_);
    if (rowEnd_ == "\n" && line.ends_with('\r')) line.remove_suffix(1);
    at_ = buffer_.size();
    ++number_;
    return true;
}

// Drops the three bytes EF BB BF. It cannot tell which line it is given, so the caller must pass
// only the first.
std::string_view withoutByteOrderMark(std::string_view line) {
    return line.starts_with("\xEF\xBB\xBF") ? line.substr(3) : line;
}

}  // namespace questioneer::banktool
