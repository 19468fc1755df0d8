/*
 * Walks a bank record by record through the item reader and lays records out as bytes again
 * through the item writer. Reading takes the type item first, and that type decides how many
 * fields follow. Writing goes by the same counts, so an unknown type has no fields in either
 * direction. What next() notes about a record holds until it is called again.
 */
#include "bank/BankRecords.h"

#include "base/DeviceError.h"
#include "devices/ItemWriter.h"

namespace questioneer {

int fieldCount(const std::string& type) {
    if (type == "Y") return 7;
    if (type == "N") return 2;
    return 0;
}

namespace {

// The items of a record's field line, kept from record to record so that
// their texts keep their memory; `take` hands a text over into an item.
template <class Take>
void appendRecord(std::string& out, const std::string& type, int fields, Take take) {
    ItemWriter writer;
    thread_local std::vector<Item> typeItem(1, std::string());
    std::get<std::string>(typeItem[0]).assign(type);
    writer.write(out, typeItem, true);
    if (fields == 0) return;
    thread_local std::vector<Item> multipleChoice(7, std::string());
    thread_local std::vector<Item> open(2, std::string());
    // The size of the chosen list, 7 or 2, also tells `take` whether there are answers to hand
    // over.
    std::vector<Item>& items = fields == 7 ? multipleChoice : open;
    take(items);
    writer.write(out, items, true);
}

}  // namespace

void appendRecordBytes(std::string& out, const QuestionRecord& record) {
    appendRecord(out, record.type, fieldCount(record.type), [&record](std::vector<Item>& items) {
        std::size_t i = 0;
        const auto put = [&](const std::string& text) {
            std::get<std::string>(items[i++]).assign(text);
        };
        put(record.question);
        if (items.size() == 7) {
            for (const auto& answer : record.answers) put(answer);
        }
        put(record.correct);
    });
}

void appendRecordBytes(std::string& out, QuestionRecord&& record) {
    appendRecord(out, record.type, fieldCount(record.type), [&record](std::vector<Item>& items) {
        std::size_t i = 0;
        // The swap leaves the caller's record holding texts from this thread's list, so their
        // memory circulates; refill the record before reading it.
        const auto put = [&](std::string& text) { std::get<std::string>(items[i++]).swap(text); };
        put(record.question);
        if (items.size() == 7) {
            for (auto& answer : record.answers) put(answer);
        }
        put(record.correct);
    });
}

BankRecords::BankRecords(int fd) : reader_(fd, ItemReader::kMaxBufferSize) {}

bool BankRecords::next(QuestionRecord& record) {
    start_ = reader_.position();
    fieldsRead_ = 0;
    // readQuestionFields sets only the fields of the record's type: without this an "N" record
    // would still show the answers of a "Y" before it.
    record.type.clear();
    record.question.clear();
    for (auto& answer : record.answers) answer.clear();
    record.correct.clear();
    try {
        record.type = reader_.readText();
    } catch (const DeviceError& e) {
        // Only here, before a type item, is running out of data the normal end; inside the fields
        // it is thrown on, with number_ already counting the record.
        if (e.kind == ErrorKind::InputPastEndOfFile) return false;
        throw;
    }
    ++number_;
    readQuestionFields(
        [this] {
            std::string item = reader_.readText();
            // Counted after the read succeeds: an "N" record that ends after its question throws
            // with 1 here.
            ++fieldsRead_;
            return item;
        },
        record);
    return true;
}

}  // namespace questioneer
