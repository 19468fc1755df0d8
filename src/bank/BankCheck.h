#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace questioneer {

// What can be wrong in a bank, as the game reads it.
enum class ProblemKind {
    CutShort,       // the last record ends before all its fields: the game never asks it
    OpenEnd,        // the last record lacks its closing quote or line end (read whole)
    UnknownType,    // a type item other than "Y" or "N": no fields are read for it
    FieldsMissing,  // a field line ends early: the next line is read as the rest
    ExtraFields,    // a field line holds more items than its type has
    LineEnd,        // a line end that is not CR LF, or none between two records
    LineEnds,       // line ends of LF or CR alone: repair makes them CR LF
    Layout,         // other bytes than the program writes (no quotes, blanks)
    ItemTooLong,    // an item over 65,535 bytes: the game stops reading there
    AfterCtrlZ,     // bytes after a Ctrl+Z, hidden from every reader
    Untypeable,     // an open answer the game cannot type
    BadLetter,      // a multiple-choice answer that is not one letter A-E
    ControlByte,    // a text that holds a control byte (0-31, 127)
};

struct BankProblem {
    ProblemKind kind;
    std::uint64_t record;  // from 1; 0 for what lies after the last record
    std::uint64_t offset;  // of the first byte concerned
    std::string what;      // in words
};

struct BankCounts {
    std::uint64_t multipleChoice = 0;
    std::uint64_t open = 0;
    std::uint64_t unknown = 0;
    std::uint64_t problems = 0;
    std::uint64_t bytes = 0;     // of the file
    std::uint64_t dataEnd = 0;   // where the game's reading ends (the end, or a Ctrl+Z)
    std::string completion;      // what the last record lacks of its end
    std::uint64_t lineEnds = 0;  // of LF or CR alone, which repair makes CR LF
};

// Whether the bank can still be rewritten record by record with this
// problem in it: the records the game reads are then written back exactly,
// the last one completed. With any other problem what the game reads is not
// what the user wrote (misaligned fields, quotes read into a text, a record
// cut short, hidden bytes), so a rewrite would set the misreading in stone.
bool rewritable(ProblemKind kind);

// Reads the whole bank open as `fd` (not owned) in constant memory, as the
// game reads it, and compares every record with the bytes the program would
// write for it. Each problem is handed to `onProblem` in file order. Read
// failures are thrown as DeviceError.
//
// A bank whose line ends are LF or CR alone (outside its quoted items) is
// misread by the game from the first of them on; the check names them once
// and then checks the bank as it is with those line ends made CR LF, the
// offsets still those of the file, so that what it reports is what is
// wrong besides them.
BankCounts checkBank(int fd, const std::function<void(const BankProblem&)>& onProblem);

}  // namespace questioneer
