// Where records begin: the scan of the program's own layout, on one thread
// and shared out in parts among several, finds exactly the offsets that
// reading every item by the reading rules finds, on banks of any bytes; and
// the questions keyed from their bytes (a window at a time, and by the scan
// in parts) are those the item reader reads, with the same keys and texts.
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Check.h"
#include "FuzzInput.h"
#include "Scratch.h"
#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"
#include "study/QuestionKey.h"
#include "study/RecordOffsets.h"

using namespace questioneer;

namespace {

std::vector<std::uint64_t> list(const RecordOffsets& offsets) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < offsets.size(); ++i) out.push_back(offsets[i]);
    return out;
}

// The keys keyEachQuestion gives a sink.
class Keys final : public KeyedSink {
public:
    void take(std::span<const KeyedOffset> questions) override {
        for (const KeyedOffset& q : questions) got.push_back(q.key);
    }
    std::vector<std::uint64_t> got;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const unsigned threads = 2 + input.byte() % 6;
    const std::string_view bytes = input.rest();
    {
        std::ofstream out("BANK.DAT", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string path = std::filesystem::absolute("BANK.DAT").string();
    DeviceFiles files;
    std::vector<std::uint64_t> read, scanned, inParts;
    struct Question {
        std::uint64_t offset, key;
        std::string text;
        bool operator==(const Question&) const = default;
    };
    std::vector<Question> questions, keyed;
    try {
        files.openFile(path, 1, FileMode::Input);
        read = list(selectRecords(files, 1, [&questions](const QuestionRecord& record) {
            if (record.type == "Y" || record.type == "N") {
                questions.push_back({0, questionKey(record), record.question});
            }
            return true;
        }));
        forEachQuestion(files, 1, path,
                        [&keyed](std::uint64_t offset, std::uint64_t key, std::string_view text) {
                            keyed.push_back({offset, key, std::string(text)});
                        });
    } catch (const DeviceError&) {
        // An item too long for the reader: the scan then fails on it too.
        return 0;
    }
    scanned = list(findRecordOffsets(files, 1, path, ScanPlan{1, 1}));
    inParts = list(findRecordOffsets(files, 1, path, ScanPlan{threads, 1}));
    FUZZ_CHECK(scanned == read);
    FUZZ_CHECK(inParts == read);
    std::vector<std::uint64_t> keysInParts;
    for (const std::unique_ptr<KeyedSink>& sink : keyEachQuestion(
             files, 1, path, [] { return std::make_unique<Keys>(); }, ScanPlan{threads, 1})) {
        const std::vector<std::uint64_t>& got = static_cast<const Keys&>(*sink).got;
        keysInParts.insert(keysInParts.end(), got.begin(), got.end());
    }
    std::vector<std::uint64_t> keys;
    for (const Question& q : questions) keys.push_back(q.key);
    FUZZ_CHECK(keysInParts == keys);
    for (Question& q : keyed) q.offset = 0;
    FUZZ_CHECK(keyed == questions);
    return 0;
}
