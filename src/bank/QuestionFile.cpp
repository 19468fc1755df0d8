#include "bank/QuestionFile.h"

#include <vector>

#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"
#include "devices/HostDirectory.h"

namespace questioneer {

namespace {

// The field line of a record: the question, the five answers of a
// multiple-choice question, the right answer; all in capitals.
std::vector<Item> fieldItems(const QuestionRecord& record, bool multipleChoice) {
    std::vector<Item> fields{upperAscii(record.question)};
    if (multipleChoice) {
        for (const auto& answer : record.answers) fields.emplace_back(upperAscii(answer));
    }
    fields.emplace_back(upperAscii(record.correct));
    return fields;
}

}  // namespace

void appendQuestion(DeviceFiles& files, std::string_view fileName, const QuestionRecord& record,
                    int n) {
    files.openFile(fileName, n, FileMode::Append);
    try {
        std::string type = upperAscii(record.type);
        files.writeItems(n, {type}, true);
        files.writeItems(n, fieldItems(record, type == "Y"), true);
        files.commit(n);
        files.closeFile(n);
    } catch (const DeviceError&) {
        files.abandon(n);
        throw;
    }
}

QuestionRecord readQuestion(DeviceFiles& files, int n) {
    QuestionRecord record;
    record.type = files.readItem(n);
    readQuestionFields(files, n, record);
    return record;
}

void readQuestionFields(DeviceFiles& files, int n, QuestionRecord& record) {
    if (record.type == "Y") {
        record.question = files.readItem(n);
        for (auto& answer : record.answers) answer = files.readItem(n);
        record.correct = files.readItem(n);
    } else if (record.type == "N") {
        record.question = files.readItem(n);
        record.correct = files.readItem(n);
    }
}

ProbeResult probeQuestionFile(DeviceFiles& files, std::string_view fileName, int n) {
    std::string item;
    try {
        files.openFile(fileName, n, FileMode::Input);
        item = files.readItem(n);
    } catch (const DeviceError&) {
        files.closeFile(n);
        throw;
    }
    files.closeFile(n);
    return item == "Y" || item == "N" ? ProbeResult::QuestionBank : ProbeResult::Invalid;
}

}  // namespace questioneer
