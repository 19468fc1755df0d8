#include "bank/BankRecords.h"

#include "base/DeviceError.h"
#include "devices/ItemWriter.h"

namespace questioneer {

int fieldCount(const std::string& type) {
    if (type == "Y") return 7;
    if (type == "N") return 2;
    return 0;
}

void appendRecordBytes(std::string& out, const QuestionRecord& record) {
    ItemWriter writer;
    writer.write(out, {record.type}, true);
    const int fields = fieldCount(record.type);
    if (fields == 0) return;
    std::vector<Item> items{record.question};
    if (fields == 7) items.insert(items.end(), record.answers.begin(), record.answers.end());
    items.emplace_back(record.correct);
    writer.write(out, items, true);
}

BankRecords::BankRecords(int fd) : reader_(fd, ItemReader::kMaxBufferSize) {}

bool BankRecords::next(QuestionRecord& record) {
    start_ = reader_.offset();
    fieldsRead_ = 0;
    record.type.clear();
    record.question.clear();
    for (auto& answer : record.answers) answer.clear();
    record.correct.clear();
    try {
        record.type = reader_.readText();
    } catch (const DeviceError& e) {
        if (e.kind == ErrorKind::InputPastEndOfFile) return false;
        throw;
    }
    ++number_;
    readQuestionFields(
        [this] {
            std::string item = reader_.readText();
            ++fieldsRead_;
            return item;
        },
        record);
    return true;
}

}  // namespace questioneer
