#pragma once

#include <cstdint>
#include <string>

#include "bank/QuestionFile.h"
#include "devices/ItemReader.h"

namespace questioneer {

// The records of a bank as the game reads them, one after the other, from an
// open file descriptor (not owned), in constant memory, with where each
// record lies in the file.
class BankRecords {
public:
    explicit BankRecords(int fd);

    // The next record; false at the end of the bank. Failures of the reader
    // are thrown as DeviceError: InputPastEndOfFile for a last record that
    // ends before all its fields (fieldsRead() says how many it had),
    // OutOfStringSpace for an item too long for the game.
    bool next(QuestionRecord& record);

    std::uint64_t number() const { return number_; }          // of the record read last, from 1
    std::uint64_t start() const { return start_; }            // its first byte
    std::uint64_t end() const { return reader_.position(); }  // the byte after it
    int fieldsRead() const { return fieldsRead_; }

private:
    ItemReader reader_;
    std::uint64_t number_ = 0;
    std::uint64_t start_ = 0;
    int fieldsRead_ = 0;
};

// Appends the record's bytes as the program lays them out, its fields
// exactly as read (the game's own saves also upper-case them): for a record
// of a sound bank, the very bytes it has in the file.
void appendRecordBytes(std::string& out, const QuestionRecord& record);
// The same, taking the record's texts (it is left with others, of no meaning).
void appendRecordBytes(std::string& out, QuestionRecord&& record);

// The number of fields that follow a type item: 7 for "Y", 2 for "N", none
// for any other type.
int fieldCount(const std::string& type);

}  // namespace questioneer
