#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace questioneer {

class DeviceFiles;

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

// Reads the next record from the bank open for input under n. The type is
// compared exactly with "Y" and "N"; any other type reads no fields. Running
// out of data while the type item is read throws InputPastEndOfFile: the end
// of the bank.
QuestionRecord readQuestion(DeviceFiles& files, int n);
// The fields that follow a type item already read into record.type: seven
// for "Y", two for "N", none for any other type.
void readQuestionFields(DeviceFiles& files, int n, QuestionRecord& record);

enum class ProbeResult { QuestionBank, Invalid };
// Opens the file under n, reads one text item and closes n on every outcome.
// A missing file (it cannot be opened, or holds no item: 0 bytes, or Ctrl+Z
// first) is the failure itself, thrown after n is closed, so that it reaches
// the handler the caller armed.
ProbeResult probeQuestionFile(DeviceFiles& files, std::string_view fileName, int n = 10);

}  // namespace questioneer
