#include "bank/QuestionFile.h"

#include <vector>

#include "base/DeviceError.h"
#include "base/UpperAscii.h"
#include "devices/DeviceFiles.h"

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

constexpr std::string_view kLineEnd = "\r\n";

enum class LineShape { Torn, Whole, WholeWithoutLineFeed, LastFieldOpen, Foreign };

// The field line of a record of `items` quoted items (a prefix of it, with
// no line feed): cut short before its last item began, whole but for its
// line end (or the line feed alone), whole but for the closing quote of its
// last item and the line end (the end of the data ends that item), or not of
// the program's layout.
LineShape fieldLineShape(std::string_view line, int items) {
    std::size_t i = 0;
    for (int done = 0;;) {
        if (i == line.size()) return LineShape::Torn;
        if (line[i] != '"') return LineShape::Foreign;
        std::size_t close = line.find('"', i + 1);
        std::string_view text = line.substr(
            i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        if (text.find_first_of("\r\n\x1a") != std::string_view::npos) return LineShape::Foreign;
        if (close == std::string_view::npos) {
            return done + 1 == items ? LineShape::LastFieldOpen : LineShape::Torn;
        }
        i = close + 1;
        if (++done == items) {
            std::string_view rest = line.substr(i);
            if (rest.empty()) return LineShape::Whole;
            return rest == "\r" ? LineShape::WholeWithoutLineFeed : LineShape::Foreign;
        }
        if (i == line.size()) return LineShape::Torn;
        if (line[i++] != ',') return LineShape::Foreign;
    }
}

// The number of field items after a type line ("Y" or "N" in quotes, as the
// whole line), 0 for any other line.
int fieldsAfter(std::string_view line) {
    if (line == "\"Y\"") return 7;
    if (line == "\"N\"") return 2;
    return 0;
}

bool isTypeLinePrefix(std::string_view bytes) {
    return bytes.size() < 5 && (std::string_view("\"Y\"\r\n").starts_with(bytes) ||
                                std::string_view("\"N\"\r\n").starts_with(bytes));
}

// Where the line ending just before `end` (a position right after a line
// feed) begins: after the line feed before it, or at 0 at the start of the
// file; npos when that lies outside the tail.
std::size_t lineStart(std::string_view tail, std::size_t end, bool fromStart) {
    std::size_t lf = end >= 2 ? tail.rfind('\n', end - 2) : std::string_view::npos;
    // A line feed first in a window: whether a carriage return came before
    // it lies outside.
    if (lf != std::string_view::npos && (fromStart || lf > 0)) return lf + 1;
    return fromStart ? 0 : std::string_view::npos;
}

// Whether the bytes before `at` end with a whole record of the program's
// layout, or `at` is the start of the file.
enum class Before { WholeRecord, Other, Unknown };
Before recordBefore(std::string_view tail, std::size_t at, bool fromStart) {
    if (at == 0) return fromStart ? Before::WholeRecord : Before::Unknown;
    if (at < 2 || tail.substr(at - 2, 2) != kLineEnd) return Before::Other;
    std::size_t fieldStart = lineStart(tail, at, fromStart);
    if (fieldStart == std::string_view::npos) return Before::Unknown;
    if (fieldStart == 0) return fromStart ? Before::Other : Before::Unknown;
    if (fieldStart < 2 || tail.substr(fieldStart - 2, 2) != kLineEnd) return Before::Other;
    std::size_t typeStart = lineStart(tail, fieldStart, fromStart);
    if (typeStart == std::string_view::npos) return Before::Unknown;
    int items = fieldsAfter(tail.substr(typeStart, fieldStart - 2 - typeStart));
    if (items == 0) return Before::Other;
    std::string_view fields = tail.substr(fieldStart, at - 2 - fieldStart);
    return fieldLineShape(fields, items) == LineShape::Whole ? Before::WholeRecord : Before::Other;
}

}  // namespace

namespace {

// What the end of a tail shows of its last record: nothing to cut, the
// start of a record that cannot stay, a last field to close, or too little
// of the bank to judge.
struct LastRecord {
    bool needMore = false;
    bool closeLastField = false;
    std::size_t torn = std::string_view::npos;
};

constexpr LastRecord kNeedMore{true, false, std::string_view::npos};

// A tail that ends with a line end: cut short only right after a type line.
LastRecord afterLineEnd(std::string_view tail, bool fromStart) {
    const std::size_t start = lineStart(tail, tail.size(), fromStart);
    if (start == std::string_view::npos) return kNeedMore;
    LastRecord last;
    if (tail.size() >= 2 && tail.substr(tail.size() - 2) == kLineEnd &&
        fieldsAfter(tail.substr(start, tail.size() - 2 - start)) != 0) {
        last.torn = start;
    }
    return last;
}

// A tail whose last line is unfinished. After a type line that line is its
// field line, even where it could also begin a type line ("\"").
LastRecord inUnfinishedLine(std::string_view tail, std::size_t lastLine, bool fromStart) {
    LastRecord last;
    std::size_t start = std::string_view::npos;
    int items = 0;
    if (lastLine > 0) {
        start = lineStart(tail, lastLine, fromStart);
        if (start == std::string_view::npos) return kNeedMore;
        if (lastLine >= 2 && tail.substr(lastLine - 2, 2) == kLineEnd) {
            items = fieldsAfter(tail.substr(start, lastLine - 2 - start));
        }
    }
    if (items == 0) {
        if (isTypeLinePrefix(tail.substr(lastLine))) last.torn = lastLine;
        return last;
    }
    switch (fieldLineShape(tail.substr(lastLine), items)) {
        case LineShape::Torn:
            last.torn = start;
            break;
        case LineShape::LastFieldOpen:
            // Read whole, its last answer ended by the end of the data: it
            // stays, with that answer closed.
            last.closeLastField = true;
            break;
        default:
            break;
    }
    return last;
}

LastRecord findLastRecord(std::string_view tail, bool fromStart) {
    const std::size_t lastLf = tail.rfind('\n');
    if ((lastLf == std::string_view::npos || lastLf == 0) && !fromStart) return kNeedMore;
    const std::size_t lastLine = lastLf == std::string_view::npos ? 0 : lastLf + 1;
    if (lastLine == tail.size()) return afterLineEnd(tail, fromStart);
    return inUnfinishedLine(tail, lastLine, fromStart);
}

}  // namespace

DeviceFiles::TailRepair wholeRecordTail(std::string_view tail, bool fromStart) {
    DeviceFiles::TailRepair keep;
    if (tail.empty()) {
        keep.needMore = !fromStart;
        return keep;
    }
    if (tail.back() != '\n') keep.prefix = tail.back() == '\r' ? "\n" : "\r\n";
    const LastRecord last = findLastRecord(tail, fromStart);
    if (last.needMore) {
        keep.needMore = true;
        return keep;
    }
    if (last.closeLastField) keep.prefix = "\"\r\n";
    if (last.torn == std::string_view::npos) return keep;
    // Cut only after a whole record of the program's layout (or at the
    // start of the file).
    switch (recordBefore(tail, last.torn, fromStart)) {
        case Before::WholeRecord:
            return {tail.size() - last.torn, {}, false};
        case Before::Unknown:
            keep.needMore = true;
            return keep;
        case Before::Other:
            return keep;
    }
    return keep;
}

MendedEnd mendRecordEnd(DeviceFiles& files, int n) {
    MendedEnd mended;
    for (std::size_t window = kFirstTailWindow;; window *= 4) {
        bool fromStart = true;
        const std::string tail = files.tailOf(n, window, fromStart);
        mended.repair = wholeRecordTail(tail, fromStart);
        if (!mended.repair.needMore || fromStart || window >= kMaxTailWindow) break;
    }
    mended.keptIn = files.mendEnd(n, mended.repair);
    return mended;
}

MendedEnd openForRecords(DeviceFiles& files, std::string_view fileName, int n) {
    files.openRecordAppend(fileName, n);
    return mendRecordEnd(files, n);
}

MendedEnd openForRecordsAt(DeviceFiles& files, const std::string& hostPath, int n,
                           const std::string& name) {
    files.openRecordAppendAt(hostPath, n, name);
    return mendRecordEnd(files, n);
}

void commitRecords(DeviceFiles& files, int n) {
    // A new bank another program made meanwhile: its end is mended like any
    // other before the record goes after it.
    while (!files.commitRecords(n)) mendRecordEnd(files, n);
}

void appendQuestion(DeviceFiles& files, std::string_view fileName, const QuestionRecord& record,
                    int n) {
    files.openRecordAppend(fileName, n);
    try {
        mendRecordEnd(files, n);
        std::string type = upperAscii(record.type);
        files.writeItems(n, {type}, true);
        files.writeItems(n, fieldItems(record, type == "Y"), true);
        commitRecords(files, n);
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
    readQuestionFields([&] { return files.readItem(n); }, record);
}

void readQuestionFields(const std::function<std::string()>& readItem, QuestionRecord& record) {
    if (record.type == "Y") {
        record.question = readItem();
        for (auto& answer : record.answers) answer = readItem();
        record.correct = readItem();
    } else if (record.type == "N") {
        record.question = readItem();
        record.correct = readItem();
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
