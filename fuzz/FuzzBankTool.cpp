// The bank tool's readings on any bytes. As a bank: check never fails but by
// a DeviceError of the reader, reports its problems record by record, within
// the file, and a bank it finds sound (in capitals, without byte 0) goes out
// as CSV and comes back in byte for byte. As CSV: every problem has a line
// and a column, in the order of the text, and every row taken is a record
// the game reads as written.
#include <string>

#include "Check.h"
#include "FuzzInput.h"
#include "ImportedRecords.h"
#include "MemoryFile.h"
#include "bank/BankCheck.h"
#include "bank/BankRecords.h"
#include "banktool/Cp437Text.h"
#include "banktool/Csv.h"
#include "base/DeviceError.h"

using namespace questioneer;

namespace {

// The records of a bank the check finds sound, as the tool exports them:
// the texts of each row in UTF-8, its line end as it is.
std::string exported(int fd) {
    const banktool::Cp437Text cp437;
    std::string utf8 = std::string(banktool::kCsvHeader) + "\r\n";
    BankRecords records(fd);
    QuestionRecord record;
    std::string row;
    while (records.next(record)) {
        row.clear();
        banktool::appendCsvRow(row, record);
        cp437.toUtf8(std::string_view(row).substr(0, row.size() - 2), utf8);
        utf8 += "\r\n";
    }
    return utf8;
}

void asBank(std::string_view bytes) {
    const int fd = fuzz::memoryFile(bytes);
    std::uint64_t last = 0;
    BankCounts counts;
    try {
        counts = checkBank(fd, [&](const BankProblem& p) {
            FUZZ_CHECK(p.offset <= bytes.size());
            FUZZ_CHECK(p.record == 0 || p.record >= last);
            if (p.record > 0) last = p.record;
        });
    } catch (const DeviceError& e) {
        FUZZ_CHECK(e.kind == ErrorKind::DeviceIOError);
        return;
    }
    // Import makes small letters capitals, and byte 0 (a blank in the game)
    // has no character of its own to go out as.
    constexpr std::string_view kChanged(
        "abcdefghijklmnopqrstuvwxyz\x81\x82\x84\x86\x87\x91\x94\xA4\0", 35);
    if (counts.problems != 0 || bytes.find_first_of(kChanged) != bytes.npos) return;
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    const std::string csv = exported(fd);
    std::string back;
    const auto problems = banktool::readCsvQuestions(
        csv, [&](QuestionRecord& record) { appendRecordBytes(back, record); });
    FUZZ_CHECK(problems.empty());
    FUZZ_CHECK(back == bytes.substr(0, counts.dataEnd));
}

void asCsv(std::string_view bytes) {
    std::string taken;
    const auto problems = banktool::readCsvQuestions(
        bytes, [&](QuestionRecord& record) { appendRecordBytes(taken, record); }, 5);
    FUZZ_CHECK(problems.size() <= 5);
    std::uint64_t line = 1;
    for (const auto& p : problems) {
        FUZZ_CHECK(p.line >= line && p.column >= 1 && !p.what.empty());
        line = p.line;
    }
    if (!problems.empty()) return;
    fuzz::checkImported(fuzz::memoryFile(taken));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool csv = input.byte() % 2 == 1;
    const std::string_view bytes = input.rest();
    if (csv) {
        asCsv(bytes);
    } else {
        asBank(bytes);
    }
    return 0;
}
