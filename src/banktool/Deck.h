#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "bank/QuestionFile.h"
#include "banktool/BankText.h"
#include "base/SharedLibrary.h"

namespace questioneer::banktool {

// A file that is not what its format says, in words for the user.
struct DeckError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The functions of a library that a reader of `what` ("an Anki package")
// opens when it first reads one, every symbol of `table` bound; a DeckError
// naming the library when it cannot be loaded, so that only the commands
// that read such a deck need it installed.
template <typename Functions, typename... F>
const Functions& deckLibrary(const char* what, const char* soname,
                             const Symbol<Functions, F>&... table) {
    const Functions* functions = bindLibrary(soname, table...);
    if (functions == nullptr) {
        throw DeckError(std::string("reading ") + what + " needs " + soname +
                        ", which cannot be loaded");
    }
    return *functions;
}

// Where in an imported file, and why: a line and column from 1 (line 0 when
// the place is a `place` of its own, such as "note 12").
struct ImportProblem {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string what;
    std::string place;
    bool note = false;  // said, but no refusal
};

inline ImportProblem refusalAt(std::uint64_t line, std::uint64_t column, std::string what) {
    ImportProblem problem;
    problem.line = line;
    problem.column = column;
    problem.what = std::move(what);
    return problem;
}

// "FILE:LINE:COLUMN: what", "FILE:note 12: what", "FILE:3:1: note: what".
std::string problemText(const std::string& file, const ImportProblem& problem);

struct Place {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// A question as another tool holds it, in UTF-8: an open one (a question and
// its answer) or a multiple choice (five answers and the right one's letter).
// A reader fills a Note; a NoteView is one over texts kept elsewhere.
template <class Text>
struct BasicNote {
    bool choice = false;
    Text question;
    std::array<Text, 5> answers;
    Text correct;
    // Where the question and the answer begin; a problem in a verbatim text
    // (nothing decoded in it) is named at its own character.
    Place questionAt;
    Place answerAt;
    bool verbatim = false;
    bool html = false;         // the texts are HTML, reduced to their text with the record
    std::uint64_t number = 0;  // a package's note: "note N" instead of lines and columns
};
using Note = BasicNote<std::string>;
using NoteView = BasicNote<std::string_view>;

NoteView viewOf(const Note& note);

// What a reader hands on: each note, and each note it refuses itself.
struct DeckSink {
    std::function<void(const NoteView&)> note;
    std::function<void(ImportProblem)> refused;
};

// The note as the bank's record; false with the problem. `left` receives a
// note of what the fold left out of an open answer.
bool noteToRecord(const BankText& text, const NoteView& note, QuestionRecord& record,
                  ImportProblem& problem, ImportProblem& left);

// HTML reduced to its text: tags left out (a line break, a new block, a
// blank), entities decoded ("&amp;", "&#233;", "&#xE9;"), line ends and tabs
// blanks as HTML's white space, and Anki's sound references
// ("[sound:a.mp3]") left out.
std::string htmlText(std::string_view html);
void appendHtmlText(std::string_view html, std::string& out);
// Whether a text holds a cloze deletion ("{{c1::...}}").
bool holdsCloze(std::string_view text);
// Text as HTML (or XML): "&", "<", ">" and '"' as entities.
std::string htmlEscaped(std::string_view text);

// A bank's texts as UTF-8, for the formats that hold open questions only: a
// multiple choice asks its question with its answers after it, "A. ..." each
// after `gap`, and is answered with the letter.
struct OpenPair {
    std::string question;
    std::string answer;
};
OpenPair openPair(const Cp437Text& cp437, const QuestionRecord& record, std::string_view gap);

// A text file read a line at a time, a piece of it in memory at once. A
// line ends at a line feed (a carriage return before it is passed over) or
// at `rowEnd` where that is another text.
class LineSource {
public:
    explicit LineSource(int fd, std::string rowEnd = "\n") : fd_(fd), rowEnd_(std::move(rowEnd)) {}
    // The next line without its line end; false at the end.
    // The view lasts until the next call. Throws std::system_error when the
    // file cannot be read.
    bool next(std::string_view& line);
    std::uint64_t number() const { return number_; }

private:
    bool fill();

    int fd_;
    std::string rowEnd_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false;
    std::uint64_t number_ = 0;
};

// A byte order mark at the start of a first line is passed over.
std::string_view withoutByteOrderMark(std::string_view line);

// Characters (not bytes) of UTF-8 text, for columns.
std::uint64_t characters(std::string_view utf8);

}  // namespace questioneer::banktool
