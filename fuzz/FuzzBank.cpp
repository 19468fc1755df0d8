// Banks as a killed save may leave them, and banks of any bytes.
//
// Records in the program's layout, the last one cut at any byte: the tail
// rule keeps a last record that the game reads whole (its last field begun)
// and completes it, and otherwise cuts back exactly to the end of the last
// whole record, keeping the bytes cut off beside the bank; it judges a
// window of the tail as it judges the whole file, and a save into the bank
// on the disk leaves every record read before, then the new one, readable.
// Any bytes: reading, probing and saving fail only with a DeviceError.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Check.h"
#include "FuzzInput.h"
#include "Scratch.h"
#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"

using namespace questioneer;

namespace {

const QuestionRecord kSaved{"N", "WHO WROTE HAMLET?", {}, "SHAKESPEARE"};

// A field as the editor lets one be typed: printable, no quote.
std::string field(fuzz::FuzzInput& input) {
    std::string text = input.text(40);
    for (char& c : text) {
        c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 95);
        if (c == '"') c = '\'';
    }
    return text;
}

std::string bytesOf(const QuestionRecord& r) {
    std::string bytes = "\"" + r.type + "\"\r\n\"" + r.question + "\"";
    if (r.type == "Y") {
        for (const auto& a : r.answers) bytes += ",\"" + a + "\"";
    }
    return bytes + ",\"" + r.correct + "\"\r\n";
}

bool sameRecord(const QuestionRecord& a, const QuestionRecord& b) {
    return a.type == b.type && a.question == b.question && a.correct == b.correct &&
           (a.type != "Y" || a.answers == b.answers);
}

void writeBank(std::string_view bytes) {
    std::ofstream out("BANK.DAT", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every record of the bank, up to its end or the first failure.
std::vector<QuestionRecord> readBank() {
    std::vector<QuestionRecord> records;
    DeviceFiles files;
    try {
        files.openFile("BANK.DAT", 1, FileMode::Input);
        for (;;) records.push_back(readQuestion(files, 1));
    } catch (const DeviceError&) {
    }
    files.closeAll();
    return records;
}

void tornBank(fuzz::FuzzInput& input) {
    std::vector<QuestionRecord> records;
    const int count = 1 + input.byte() % 4;
    for (int i = 0; i < count; ++i) {
        QuestionRecord r;
        r.type = input.byte() % 2 == 0 ? "Y" : "N";
        r.question = field(input);
        if (r.type == "Y") {
            for (auto& a : r.answers) a = field(input);
        }
        r.correct = field(input);
        records.push_back(std::move(r));
    }
    std::string whole;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) whole += bytesOf(records[i]);
    const std::string last = bytesOf(records.back());
    const std::size_t cut = (input.byte() << 8 | input.byte()) % (last.size() + 1);
    const std::string bank = whole + last.substr(0, cut);

    // What must be kept: the whole records, and the last one when its last
    // field has begun (the opening quote is there); it is completed with the
    // closing quote when that is missing, and the line end.
    const std::size_t lastFieldQuote = last.size() - 4 - records.back().correct.size();
    const std::size_t closingQuote = last.size() - 3;
    const bool lastKept = cut > lastFieldQuote;
    if (lastKept && cut <= closingQuote) {
        records.back().correct.resize(cut - lastFieldQuote - 1);
    }
    DeviceFiles::TailRepair repair = wholeRecordTail(bank, true);
    FUZZ_CHECK(!repair.needMore);
    if (cut == 0) {
        FUZZ_CHECK(repair.drop == 0 && repair.prefix.empty());
    } else if (lastKept) {
        FUZZ_CHECK(repair.drop == 0);
        FUZZ_CHECK(repair.prefix == (cut <= closingQuote ? "\"\r\n" : last.substr(cut)));
    } else {
        FUZZ_CHECK(repair.drop == cut);
        FUZZ_CHECK(repair.prefix.empty());
    }
    // A window of the tail is judged alike, or asks for more.
    const std::size_t window = input.byte() % (bank.size() + 1);
    if (window < bank.size()) {
        DeviceFiles::TailRepair part =
            wholeRecordTail(std::string_view(bank).substr(bank.size() - window), false);
        if (!part.needMore) {
            FUZZ_CHECK(part.drop == repair.drop);
            FUZZ_CHECK(part.prefix == repair.prefix);
        }
    }

    writeBank(bank);
    std::remove("BANK.DAT.TORN");
    DeviceFiles files;
    appendQuestion(files, "BANK.DAT", kSaved);
    if (cut > 0 && !lastKept) {
        std::ifstream in("BANK.DAT.TORN", std::ios::binary);
        const std::string kept{std::istreambuf_iterator<char>(in), {}};
        const std::string piece = last.substr(0, cut);
        FUZZ_CHECK(kept == (piece.back() == '\n' ? piece : piece + "\r\n"));
    }
    std::vector<QuestionRecord> expected(records.begin(), records.end() - (lastKept ? 0 : 1));
    expected.push_back(kSaved);
    std::vector<QuestionRecord> read = readBank();
    FUZZ_CHECK(read.size() == expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) FUZZ_CHECK(sameRecord(read[i], expected[i]));
}

void anyBytes(fuzz::FuzzInput& input) {
    const std::string_view bytes = input.rest();
    DeviceFiles::TailRepair repair = wholeRecordTail(bytes, true);
    FUZZ_CHECK(!repair.needMore && repair.drop <= bytes.size());
    writeBank(bytes);
    DeviceFiles files;
    try {
        (void)probeQuestionFile(files, "BANK.DAT");
    } catch (const DeviceError&) {
    }
    (void)readBank();
    try {
        appendQuestion(files, "BANK.DAT", kSaved);
    } catch (const DeviceError&) {
    }
    (void)readBank();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where it can be: every save is synced.
    fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    if (input.byte() % 2 == 0) {
        tornBank(input);
    } else {
        anyBytes(input);
    }
    return 0;
}
