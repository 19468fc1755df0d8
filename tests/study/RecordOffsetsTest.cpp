// Where records begin: the scan of the program's own layout must agree,
// offset for offset, with reading every item by the reading rules, on
// banks of every kind (a table of the cases that matter, then banks made
// at random from plain records with stray bytes put in); and the questions
// it keys from their bytes are those the item reader reads, key for key.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"
#include "fakes/TempDir.h"
#include "study/QuestionKey.h"
#include "study/RecordOffsets.h"

namespace questioneer {
namespace {

using fakes::TempDir;

constexpr int kBank = 2;

// Builds a type N record as the program writes it: the type on its own line, then question and
// answer in quotes. The text goes in unescaped, so a quote or line end passed here becomes a stray
// byte in the bank.
std::string open(const std::string& question, const std::string& answer) {
    return "\"N\"\r\n\"" + question + "\",\"" + answer + "\"\r\n";
}

// A type Y record holds eight items: the type, the question, five answers that stay the same here,
// and the letter. The counts in the table below rest on that number.
std::string choice(const std::string& question, const std::string& letter = "B") {
    return "\"Y\"\r\n\"" + question + "\",\"A1\",\"B2\",\"C3\",\"D4\",\"E5\",\"" + letter +
           "\"\r\n";
}

std::vector<std::uint64_t> list(const RecordOffsets& offsets) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < offsets.size(); ++i) out.push_back(offsets[i]);
    return out;
}

using Keyed = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // offset, key

// The questions keyEachQuestion gives a sink, in the order given.
class Collect final : public KeyedSink {
public:
    void take(std::span<const KeyedOffset> questions) override {
        for (const KeyedOffset& q : questions) got.emplace_back(q.offset, q.key);
    }
    Keyed got;
};

// The questions of the sinks returned, one sink after the other.
Keyed keyedBy(DeviceFiles& files, const std::string& path, const ScanPlan& plan) {
    Keyed all;
    for (const std::unique_ptr<KeyedSink>& sink : keyEachQuestion(
             files, kBank, path, [] { return std::make_unique<Collect>(); }, plan)) {
        const Keyed& got = static_cast<const Collect&>(*sink).got;
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}

// Both ways of finding the records of `bytes`: the scan (on one thread, and
// shared out in parts of a few bytes among several) and item by item; and
// the questions among them with their keys, both ways.
struct Found {
    std::vector<std::uint64_t> scanned;
    std::vector<std::uint64_t> inParts;
    std::vector<std::uint64_t> read;
    Keyed keyed;
    Keyed keyedInParts;
    Keyed questions;
};

Found findBoth(const TempDir& dir, const std::string& bytes) {
    dir.write("BANK.DAT", bytes);
    const std::string path = (dir.path() / "BANK.DAT").string();
    DeviceFiles files;
    files.openFile(path, kBank, FileMode::Input);
    Found found;
    found.scanned = list(findRecordOffsets(files, kBank, path, ScanPlan{1, 1}));
    const unsigned threads = 2 + static_cast<unsigned>(bytes.size() % 5);
    found.inParts = list(findRecordOffsets(files, kBank, path, ScanPlan{threads, 1}));
    std::vector<std::optional<std::uint64_t>> keys;
    found.read = list(selectRecords(files, kBank, [&keys](const QuestionRecord& record) {
        const bool question = record.type == "Y" || record.type == "N";
        keys.push_back(question ? std::optional(questionKey(record)) : std::nullopt);
        return true;
    }));
    for (std::size_t i = 0; i < found.read.size(); ++i) {
        if (keys[i]) found.questions.emplace_back(found.read[i], *keys[i]);
    }
    found.keyed = keyedBy(files, path, ScanPlan{1, 1});
    found.keyedInParts = keyedBy(files, path, ScanPlan{threads, 1});
    return found;
}

TEST(RecordOffsetsTest, TheScanFindsWhatReadingTheItemsFinds) {
    const std::string plain = choice("WHAT IS IT?") + open("WHO?", "ME") + choice("", "") +
                              open("", "") + open(" BLANKS ", " AT BOTH ENDS ");
    const std::string longField(300000, 'L');
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t records;
    };
    const Case cases[] = {
        {"an empty file", "", 0},
        {"records in the program's layout", plain, 5},
        {"a comma inside a field", open("A,B", "C") + plain, 6},
        {"a quote inside a field", open("A\"B", "C") + plain, 7},
        {"a blank before an item", "\"N\"\r\n \"Q\",\"A\"\r\n" + plain, 6},
        {"blanks around a separator", "\"N\"\r\n\"Q\" , \"A\"\r\n" + plain, 6},
        {"unquoted items", "N\r\nQ,A\r\n" + plain, 6},
        {"a Ctrl+Z in the middle", plain + "\x1a" + plain, 5},
        {"a Ctrl+Z inside a field", plain + "\"N\"\r\n\"Q\x1a\",\"A\"\r\n", 5},
        {"a last record cut short", plain + "\"Y\"\r\n\"Q\",\"A\"", 5},
        {"a type line alone at the end", plain + "\"N\"\r\n", 5},
        {"an empty line at the end", plain + "\r\n", 6},
        {"a type neither Y nor N", "\"X\"\r\n" + plain, 6},
        {"a small y", "\"y\"\r\n" + plain, 6},
        {"a line feed inside a field", open("A\nB", "C") + plain, 6},
        {"a carriage return inside a field", open("A\rB", "C") + plain, 6},
        {"no line end after the last record", plain + "\"N\"\r\n\"Q\",\"A\"", 6},
        {"a multiple-choice record with too few fields", "\"Y\"\r\n\"Q\",\"A\",\"B\"\r\n" + plain,
         9},
        {"an open record with a field too many", "\"N\"\r\n\"Q\",\"A\",\"B\"\r\n" + plain, 7},
        {"a field longer than the buffer", open(longField, "X") + plain, 6},
        {"a field longer than an item may be", open(longField + longField, "X"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Found found;
        try {
            found = findBoth(dir, c.bytes);
        } catch (const DeviceError& e) {
            // Reading fails on the item, both ways.
            EXPECT_EQ(e.kind, ErrorKind::OutOfStringSpace);
            continue;
        }
        EXPECT_EQ(found.scanned, found.read);
        EXPECT_EQ(found.inParts, found.read);
        EXPECT_EQ(found.scanned.size(), c.records);
        EXPECT_EQ(found.keyed, found.questions);
        EXPECT_EQ(found.keyedInParts, found.questions);
    }
}

// Every record at every place against the edges of the blocks the scan
// takes its bytes in, and across the end of its buffer.
TEST(RecordOffsetsTest, RecordsOfEveryLengthAtEveryAlignment) {
    std::string bytes;
    std::size_t records = 0;
    for (int length = 0; length < 200; ++length) {
        const std::string text(static_cast<std::size_t>(length), 'Q');
        bytes += length % 3 == 0 ? choice(text) : open(text, std::string(length % 7, 'A'));
        ++records;
    }
    // Texts whose lengths take two bytes of the key, each the longest of
    // the questions of its type keyed beside it.
    for (int length : {255, 256, 257, 511, 4000}) {
        const std::string text(static_cast<std::size_t>(length), 'T');
        bytes += choice(text) + open("Q", text);
        for (int i = 0; i < 20; ++i) bytes += choice("C") + open("O", "A");
        records += 42;
    }
    while (bytes.size() < 600000) {
        bytes += open(std::string(records % 131, 'R'), "S");
        ++records;
    }
    TempDir dir;
    const Found found = findBoth(dir, bytes);
    EXPECT_EQ(found.scanned, found.read);
    EXPECT_EQ(found.inParts, found.read);
    EXPECT_EQ(found.scanned.size(), records);
    EXPECT_EQ(found.keyed, found.questions);
    EXPECT_EQ(found.keyedInParts, found.questions);
}

TEST(RecordOffsetsTest, BanksWithStrayBytesAgreeWithTheItems) {
    std::mt19937 random(20);
    const char stray[] = {'"', ',', '\r', '\n', ' ', 'A', 26, 'Y', 'N'};
    TempDir dir;
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const std::string text(random() % 90, static_cast<char>('A' + random() % 26));
            bytes += random() % 2 ? choice(text, text.substr(0, 1)) : open(text, text);
        }
        const int strays = static_cast<int>(random() % 4);
        for (int i = 0; i < strays && !bytes.empty(); ++i) {
            const std::size_t at = random() % bytes.size();
            const char c = stray[random() % sizeof stray];
            if (random() % 2) {
                bytes.insert(at, 1, c);
            } else {
                bytes[at] = c;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Found found = findBoth(dir, bytes);
        ASSERT_EQ(found.scanned, found.read) << bytes;
        ASSERT_EQ(found.inParts, found.read) << bytes;
        ASSERT_EQ(found.keyed, found.questions) << bytes;
        ASSERT_EQ(found.keyedInParts, found.questions) << bytes;
    }
}

}  // namespace
}  // namespace questioneer
