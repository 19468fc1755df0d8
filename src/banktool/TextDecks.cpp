/*
 * Reads and writes decks in three plain-text forms: Anki's, Mnemosyne's and Quizlet's. The readers
 * take lines or rows from a LineSource, split them into fields with their places in the file, and
 * hand the sink a note, or a refusal where the text does not fit the format. For Anki the header
 * lines come first, because the separator and columns they set steer splitNote and handAnkiNote
 * for the notes below. The append functions add one pair to a string in the form the matching
 * reader takes apart, with entities where that form is HTML.
 */
#include "banktool/TextDecks.h"

#include <algorithm>
#include <vector>

namespace questioneer::banktool {

namespace {

// What the header lines at the top of an Anki text say.
struct AnkiHeaders {
    char separator = 0;  // 0: guessed from the first note
    bool html = true;
    bool cloze = false;
    std::vector<std::size_t> otherColumns;  // from 0: deck, note type, tags, GUID
};

std::string lowered(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, so UTF-8 bytes pass through whatever the locale.
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Names match in either case, and a value of one character stands for itself. Anything else gives
// 0, which leaves the separator to be guessed from the first note.
char separatorNamed(std::string_view value) {
    static constexpr std::pair<std::string_view, char> kNames[] = {
        {"comma", ','}, {"semicolon", ';'}, {"tab", '\t'},
        {"space", ' '}, {"pipe", '|'},      {"colon", ':'},
    };
    const std::string name = lowered(value);
    for (const auto& [n, c] : kNames) {
        if (n == name) return c;
    }
    return value.size() == 1 ? value[0] : 0;
}

// Takes the line as a header where it is one.
bool ankiHeader(std::string_view line, AnkiHeaders& headers) {
    const std::size_t colon = line.find(':');
    if (!line.starts_with('#') || colon == std::string_view::npos) return false;
    // For "#deck column:3" the key is "deck column" and the value "3".
    const std::string key = lowered(line.substr(1, colon - 1));
    const std::string_view value = line.substr(colon + 1);
    if (key == "separator") {
        headers.separator = separatorNamed(value);
    } else if (key == "html") {
        headers.html = lowered(value) != "false";
    } else if (key == "notetype") {
        headers.cloze = lowered(value).find("cloze") != std::string::npos;
    } else if (key.ends_with(" column")) {
        // Columns count from 1 in the file and from 0 here, so "3" is kept as 2. atoll gives 0 for
        // text that is not a number, and such a header adds no column.
        const std::size_t n = static_cast<std::size_t>(std::atoll(std::string(value).c_str()));
        if (n > 0) headers.otherColumns.push_back(n - 1);
    } else if (key != "columns" && key != "deck" && key != "tags" && key != "if matches") {
        // An unknown key ends the header lines, so a known one below it no longer counts.
        // readAnkiText then passes this line over as a comment.
        return false;
    }
    return true;
}

// Anki's own guess: the first of these that the note holds.
char guessedSeparator(std::string_view line) {
    // The order decides: "a;b,c" is split at the semicolon. Where none is found, the tab leaves
    // the line as one field.
    for (char c : {'\t', '|', ';', ',', ':'}) {
        if (line.find(c) != std::string_view::npos) return c;
    }
    return '\t';
}

struct Field {
    std::string text;
    Place at;
    // Set when quotes were taken off, so the text no longer matches the file character for
    // character.
    bool quoted = false;
};

// Splits the note that begins with `line`; a quoted field goes on over the
// next lines until its closing quote. False when it is never closed.
bool splitNote(LineSource& lines, std::string_view line, char separator,
               std::vector<Field>& fields) {
    fields.clear();
    // A copy, since a quoted field appends the lines that follow. lineStart marks where the
    // current line of the file begins in it, so columns are counted from there even after a field
    // that ran over several lines.
    std::string rest(line);
    std::uint64_t lineNumber = lines.number();
    std::size_t lineStart = 0;
    std::size_t i = 0;
    for (;;) {
        Field field;
        field.at = {lineNumber,
                    1 + characters(std::string_view(rest).substr(lineStart, i - lineStart))};
        if (i < rest.size() && rest[i] == '"') {
            field.quoted = true;
            ++i;
            for (;;) {
                if (i >= rest.size()) {
                    std::string_view more;
                    if (!lines.next(more)) return false;
                    // The index stays on the line end added here, so the next round makes it part
                    // of the field.
                    rest += '\n';
                    lineStart = rest.size();
                    lineNumber = lines.number();
                    rest += more;
                    continue;
                }
                if (rest[i] == '"') {
                    // A doubled quote stands for one: "say ""hi""" gives say "hi".
                    if (i + 1 < rest.size() && rest[i + 1] == '"') {
                        field.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.text += rest[i++];
            }
            // Text after the closing quote belongs to the field as Anki reads it.
            const std::size_t end = std::min(rest.find(separator, i), rest.size());
            field.text += rest.substr(i, end - i);
            i = end;
        } else {
            const std::size_t end = std::min(rest.find(separator, i), rest.size());
            field.text = rest.substr(i, end - i);
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= rest.size()) return true;
        // A separator at the very end still leads to one more round: "a" and a tab give two
        // fields, the second empty.
        ++i;  // the separator
    }
}

void handAnkiNote(const std::vector<Field>& fields, const AnkiHeaders& headers,
                  const DeckSink& sink) {
    std::vector<const Field*> sides;
    for (std::size_t c = 0; c < fields.size() && sides.size() < 2; ++c) {
        // With column 0 named by a header, the sides are columns 1 and 2; without such headers
        // they are 0 and 1.
        if (std::find(headers.otherColumns.begin(), headers.otherColumns.end(), c) ==
            headers.otherColumns.end()) {
            sides.push_back(&fields[c]);
        }
    }
    const Place first = fields.front().at;
    // The skipped columns are searched too, and before the sides are counted, so a cloze note of
    // one field is refused for being a cloze.
    if (headers.cloze || std::any_of(fields.begin(), fields.end(),
                                     [](const Field& f) { return holdsCloze(f.text); })) {
        sink.refused(
            refusalAt(first.line, first.column,
                      "a cloze note, which has no question and answer of its own the game can "
                      "ask"));
        return;
    }
    if (sides.size() < 2) {
        sink.refused(refusalAt(first.line, first.column,
                               "a note of one field: a question needs its answer beside it"));
        return;
    }
    Note note;
    note.question = sides[0]->text;
    note.correct = sides[1]->text;
    note.html = headers.html;
    note.questionAt = sides[0]->at;
    note.answerAt = sides[1]->at;
    // True only when both texts are plain stretches of the file, with no quotes removed and no
    // lines joined.
    note.verbatim = !sides[0]->quoted && !sides[1]->quoted;
    sink.note(viewOf(note));
}

// A note of its fields split at the first `separator`, for the formats
// without quoting.
void handOpenNote(std::string_view question, std::string_view answer, const Place& questionAt,
                  const Place& answerAt, bool html, const DeckSink& sink) {
    Note note;
    note.question = question;
    note.correct = answer;
    note.html = html;
    note.questionAt = questionAt;
    note.answerAt = answerAt;
    note.verbatim = true;
    sink.note(viewOf(note));
}

// A text that reads back as itself: a sound reference in it would be left
// out, so its bracket is written as an entity.
std::string soundless(std::string html) {
    // The replaced bracket no longer matches, so searching again from the same place moves on.
    // Callers escape first, or the "&" of this entity would be escaped as well.
    for (std::size_t at = html.find("[sound:"); at != std::string::npos;
         at = html.find("[sound:", at)) {
        html.replace(at, 1, "&#91;");
    }
    return html;
}

}  // namespace

void readAnkiText(int fd, const DeckSink& sink) {
    LineSource lines(fd);
    AnkiHeaders headers;
    bool atTop = true;
    std::size_t fieldCount = 0;
    std::vector<Field> fields;
    std::string_view line;
    while (lines.next(line)) {
        // The mark has to go before the header test, which wants '#' as the first character.
        if (lines.number() == 1) line = withoutByteOrderMark(line);
        if (atTop && ankiHeader(line, headers)) continue;
        atTop = false;
        // Lines inside a quoted field do not come by here, as splitNote has read them already, so
        // a blank line or a '#' there stays in the text.
        if (line.starts_with('#') || line.empty()) continue;
        if (headers.separator == 0) headers.separator = guessedSeparator(line);
        // Taken before splitNote, which may read on and move the line number.
        const std::uint64_t start = lines.number();
        if (!splitNote(lines, line, headers.separator, fields)) {
            sink.refused(refusalAt(start, 1, "a quoted field that is never closed"));
            // The search for the closing quote has read to the end of the file, so there is no
            // further note to go on with.
            return;
        }
        // The first note sets the number of fields; the others are cut or
        // filled to it.
        if (fieldCount == 0) fieldCount = fields.size();
        // Without column headers and with a first note of 3 fields, a later note of 1 gets two
        // empty fields at the place of its own last one. It goes to the sink with an empty answer,
        // not refused as a note of one field.
        fields.resize(fieldCount, Field{{}, fields.back().at, false});
        handAnkiNote(fields, headers, sink);
    }
}

std::string ankiTextHeader() {
    // These have to agree with appendAnkiNote, which writes a tab between the fields and HTML in
    // them. They count as headers only above the first note.
    return "#separator:tab\n#html:true\n#notetype:Basic\n#columns:Front\tBack\n";
}

void appendAnkiNote(std::string& out, const OpenPair& pair) {
    const auto field = [&](std::string_view text, bool first) {
        std::string html = soundless(htmlEscaped(text));
        // A '#' at the start of the line would make the note a comment.
        if (html.find_first_of("\t\"\n") != std::string::npos || (first && html.starts_with('#'))) {
            std::string quoted = "\"";
            // splitNote undoes this doubling when the text is read back.
            for (char c : html) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            html = quoted + "\"";
        }
        out += html;
    };
    field(pair.question, true);
    out += '\t';
    field(pair.answer, false);
    out += '\n';
}

void readMnemosyne(int fd, const DeckSink& sink) {
    LineSource lines(fd);
    std::string_view line;
    // Views into the current line, so they are handed on before the next one is read.
    std::vector<std::string_view> fields;
    while (lines.next(line)) {
        if (lines.number() == 1) line = withoutByteOrderMark(line);
        if (line.empty()) continue;
        fields.clear();
        std::vector<Place> at;
        for (std::size_t i = 0;;) {
            const std::size_t end = std::min(line.find('\t', i), line.size());
            fields.push_back(line.substr(i, end - i));
            at.push_back({lines.number(), 1 + characters(line.substr(0, i))});
            if (end == line.size()) break;
            i = end + 1;
        }
        // A line is a whole card here, so reading goes on after a refusal, unlike after an
        // unclosed quote in an Anki text.
        if (fields.size() < 2 || fields.size() > 4) {
            sink.refused(
                refusalAt(lines.number(), 1,
                          "a card of " + std::to_string(fields.size()) +
                              (fields.size() == 1 ? " field" : " fields") +
                              ": question and answer, or word, pronunciation, meaning (and "
                              "notes), separated by tabs"));
            continue;
        }
        // A word with its pronunciation asks the word; its meaning answers.
        const std::size_t answer = fields.size() == 2 ? 1 : 2;
        handOpenNote(fields[0], fields[answer], at[0], at[answer], true, sink);
    }
}

void appendMnemosyneCard(std::string& out, const OpenPair& pair) {
    // Mnemosyne reads HTML: "&" and "<" as entities keep the text as it is.
    const auto field = [&](std::string_view text) {
        std::string html;
        // A single pass, so the "&" of an entity just written is not escaped again: "a<b" gives
        // "a&#60;b".
        for (char c : text) {
            if (c == '&') {
                html += "&#38;";
            } else if (c == '<') {
                html += "&#60;";
            } else {
                html += c;
            }
        }
        out += soundless(std::move(html));
    };
    field(pair.question);
    out += '\t';
    field(pair.answer);
    out += '\n';
}

void readQuizlet(int fd, const std::string& termSeparator, const std::string& rowSeparator,
                 const DeckSink& sink) {
    LineSource rows(fd, rowSeparator);
    std::string_view row;
    while (rows.next(row)) {
        if (rows.number() == 1) row = withoutByteOrderMark(row);
        // With a row separator other than the line end, a line end closing the file can be left as
        // a last row of its own; it is skipped, not refused.
        if (row.empty() || (rowSeparator != "\n" && row == "\n")) continue;
        // Only the first separator splits: with "-", "x-ray-beam" gives "x" and "ray-beam".
        const std::size_t split = row.find(termSeparator);
        if (split == std::string_view::npos) {
            sink.refused(refusalAt(rows.number(), 1,
                                   "a row without a term separator between term and definition"));
            continue;
        }
        // With " - " as the separator, "cat - gato" splits at 3 and the definition begins at 6,
        // which is column 7.
        const std::size_t definition = split + termSeparator.size();
        handOpenNote(row.substr(0, split), row.substr(definition), {rows.number(), 1},
                     {rows.number(), 1 + characters(row.substr(0, definition))}, false, sink);
    }
}

void appendQuizletRow(std::string& out, const OpenPair& pair, const std::string& termSeparator,
                      const std::string& rowSeparator) {
    out += pair.question;
    out += termSeparator;
    out += pair.answer;
    // The separator follows the last row too, so rows can be appended without knowing which is the
    // last.
    out += rowSeparator;
}

}  // namespace questioneer::banktool
