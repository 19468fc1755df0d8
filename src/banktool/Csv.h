#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"

namespace questioneer::banktool {

// A bank as CSV (RFC 4180): a header row, then one row a record, every field
// quoted, CR LF after each row.
inline constexpr std::string_view kCsvHeader = "type,question,a,b,c,d,e,answer";

// Appends the record's row, in the bank's own code (the caller converts the
// whole text): an open question leaves the columns a to e empty.
void appendCsvRow(std::string& out, const QuestionRecord& record);

struct CsvProblem {
    std::uint64_t line = 0;    // from 1
    std::uint64_t column = 0;  // in characters, from 1
    std::string what;
};

// Reads the questions of a CSV text in UTF-8 (a leading byte order mark is
// passed over) and checks every row as a question the game can ask: the
// header row first; a type Y or N; texts that hold no double quote and no
// Ctrl+Z, each character with a code page 437 form, none longer than the
// game reads; for Y a letter A to E, for N the columns a to e empty and an
// answer the game's keys can type. Small letters become capitals; commas,
// quotes and line ends inside a quoted field are the field's own.
// `onRecord` receives each row in order for as long as no problem was found.
// Returns the problems (at most `maxProblems`), each at its line and column.
std::vector<CsvProblem> readCsvQuestions(std::string_view csv,
                                         const std::function<void(QuestionRecord&)>& onRecord,
                                         std::size_t maxProblems = 20);

}  // namespace questioneer::banktool
