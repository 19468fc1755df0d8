#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "banktool/Deck.h"

namespace questioneer::banktool {

// A bank as CSV (RFC 4180): a header row, then one row a record, every field
// quoted, CR LF after each row.
inline constexpr std::string_view kCsvHeader = "type,question,a,b,c,d,e,answer";

// Appends the record's row, in the bank's own code (the caller converts the
// whole text): an open question leaves the columns a to e empty. Guarded, a
// cell that a spreadsheet would run as a formula (it begins with "=", "+",
// "-" or "@") gets a "'" before it, and so does one that begins with "'"
// and one of those; the import takes exactly one such "'" away again.
void appendCsvRow(std::string& out, const QuestionRecord& record, bool guarded = true);

using CsvProblem = ImportProblem;

struct CsvOptions {
    bool skipBad = false;  // every good row to `onRecord`, whatever the others hold
    bool fold = false;     // the texts folded (see BankText)
    // Told (on another thread) of each piece of the text that has been read
    // and is not needed again unless there are problems to place.
    std::function<void(const char* from, const char* to)> consumed;
};

// Reads the questions of a CSV text in UTF-8 (a leading byte order mark is
// passed over) and checks every row as a question the game can ask: the
// header row first; a type Y or N; texts that hold no double quote and no
// Ctrl+Z, each character with a code page 437 form, none longer than the
// game reads; for Y a letter A to E, for N the columns a to e empty and an
// answer the game's keys can type. Small letters become capitals; commas
// and quotes inside a quoted field are the field's own.
// `onRecord` receives each row in order for as long as no problem was found
// (with `skipBad`, each good row). Returns the problems (at most
// `maxProblems`, all of them with `skipBad`), each at its line and column,
// and the notes of what a fold left out.
std::vector<CsvProblem> readCsvQuestions(std::string_view csv,
                                         const std::function<void(QuestionRecord&)>& onRecord,
                                         std::size_t maxProblems = 20,
                                         const CsvOptions& options = {});

}  // namespace questioneer::banktool
