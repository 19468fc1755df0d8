#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devices/DeviceFiles.h"

namespace questioneer {

struct QuestionRecord {
    std::string type;  // "Y" multiple choice, "N" open
    std::string question;
    std::array<std::string, 5> answers;  // A-E, type "Y" only
    std::string correct;                 // the letter (type "Y") or the answer (type "N")
};

// Appends the record's two lines (every field upper-cased) to the bank under
// file number n, creating the file when missing. The record reaches the disk
// whole or not at all: a failure cuts the bank back to its former length and
// is thrown to the caller's ErrorTrap.
void appendQuestion(DeviceFiles& files, std::string_view fileName, const QuestionRecord& record,
                    int n = 1);

// How a save finds the end of a bank before it appends, so that the new
// record is never read as part of the one before and nothing a reader takes
// for a question is lost:
// - a last record that reads back whole (every field of its type there, the
//   last one perhaps ended by the end of the data) stays; it is given the
//   closing quote of an open last field and the line end it lacks;
// - a last record that cannot be read whole (a type line alone or cut short,
//   fields missing: a save that was killed part-way) is cut back to the end
//   of the last whole record; DeviceFiles keeps the bytes cut off in a file
//   beside the bank first.
// Only a tail in the very layout the program writes is cut, and only after a
// whole record of that layout (or at the start of the file); anything else
// is kept as it is. `tail` is the end of the bank's data, all of it when
// `fromStart`.
DeviceFiles::TailRepair wholeRecordTail(std::string_view tail, bool fromStart);

// How much of the end of a bank the tail rule is shown first, and at most.
inline constexpr std::size_t kFirstTailWindow = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxTailWindow = std::size_t{1} << 20;

// The end of a bank as a save found it: the repair made, and the side file
// that holds the bytes cut off (empty when none were).
struct MendedEnd {
    DeviceFiles::TailRepair repair;
    std::string keptIn;
};
// Mends the end of the bank open under n for records by the tail rule:
// more of the end is read until the rule can judge it.
MendedEnd mendRecordEnd(DeviceFiles& files, int n);
// Opens the bank under n for appending whole records and mends its end.
MendedEnd openForRecords(DeviceFiles& files, std::string_view fileName, int n);
// The same for a host path; `name` names the bank in the places of failures.
MendedEnd openForRecordsAt(DeviceFiles& files, const std::string& hostPath, int n,
                           const std::string& name);
// Puts what was written under n on the disk (DeviceFiles::commitRecords); a
// new bank another program made meanwhile has its end mended first.
void commitRecords(DeviceFiles& files, int n);

// Reads the next record from the bank open for input under n. The type is
// compared exactly with "Y" and "N"; any other type reads no fields. Running
// out of data while the type item is read throws InputPastEndOfFile: the end
// of the bank.
QuestionRecord readQuestion(DeviceFiles& files, int n);
// The fields that follow a type item already read into record.type: seven
// for "Y", two for "N", none for any other type.
void readQuestionFields(DeviceFiles& files, int n, QuestionRecord& record);
// The same, each item taken from `readItem`.
void readQuestionFields(const std::function<std::string()>& readItem, QuestionRecord& record);

enum class ProbeResult { QuestionBank, Invalid };
// Opens the file under n, reads one text item and closes n on every outcome.
// A missing file (it cannot be opened, or holds no item: 0 bytes, or Ctrl+Z
// first) is the failure itself, thrown after n is closed, so that it reaches
// the handler the caller armed.
ProbeResult probeQuestionFile(DeviceFiles& files, std::string_view fileName, int n = 10);

}  // namespace questioneer
