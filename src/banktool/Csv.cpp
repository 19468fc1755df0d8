#include "banktool/Csv.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "bank/TypeableAnswers.h"
#include "banktool/BankText.h"
#include "banktool/Cp437Text.h"
#include "devices/DeviceFiles.h"

namespace questioneer::banktool {

namespace {

constexpr unsigned char kOptions = CSV_STRICT | CSV_STRICT_FINI;
constexpr std::size_t kFields = 8;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Blanks belong to a field (RFC 4180): none is trimmed.
int noSpace(unsigned char) {
    return 0;
}

bool formulaStart(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// Whether a "'" before the text keeps a spreadsheet from running it: the
// import takes one away again where one of these follows it.
bool needsGuard(std::string_view text) {
    return !text.empty() &&
           (formulaStart(text[0]) || (text[0] == '\'' && text.size() > 1 && formulaStart(text[1])));
}

// How many bytes of a cell are the guard that export put before it (or a
// spreadsheet's own "'" that marks a cell as text).
std::size_t guardLength(std::string_view text) {
    if (text.size() < 2 || text[0] != '\'') return 0;
    const char next = text[1];
    const bool guarded = formulaStart(next) || next == '\t' || next == '\r' ||
                         (next == '\'' && text.size() > 2 && formulaStart(text[2]));
    return guarded ? 1 : 0;
}

void appendField(std::string& out, std::string_view text, bool guarded) {
    if (text.empty()) return;  // an empty field, as the library writes it
    if (text.find('"') == std::string_view::npos) {
        // Nothing to double: the text between quotes as it is.
        out += '"';
        if (guarded && needsGuard(text)) out += '\'';
        out += text;
        out += '"';
        return;
    }
    const std::size_t had = out.size();
    out.resize(had + 2 * text.size() + 2);
    const std::size_t wrote =
        csv_write(out.data() + had, out.size() - had, text.data(), text.size());
    out.resize(had + wrote);
}

// Whether a byte of a field's text needs more than its capital: the double
// quote, the control characters and the bytes of a character beyond ASCII.
constexpr auto kNotPlain = [] {
    std::array<bool, 256> classes{};
    classes['"'] = true;
    for (int c = 0; c < 0x20; ++c) classes[static_cast<std::size_t>(c)] = true;
    for (int c = 0x7F; c < 256; ++c) classes[static_cast<std::size_t>(c)] = true;
    return classes;
}();
constexpr auto kUpper = [] {
    std::array<unsigned char, 256> upper{};
    for (int c = 0; c < 256; ++c) {
        upper[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return upper;
}();

// Whether none of the eight bytes is beyond ASCII, a control character, a
// small letter or a double quote (each byte's test below works on its seven
// low bits).
bool plainAscii(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    if ((word & kHigh) != 0) return false;
    // A byte equal to c gives a high bit in hasZero(word ^ c...).
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    if (hasZero(word ^ (kOnes * '"')) != 0 || hasZero(word ^ (kOnes * 0x7F)) != 0) return false;
    if (((word - kOnes * 0x20) & ~word & kHigh) != 0) return false;
    // Bytes from 'a' on: adding 128 - 'a' sets the high bit; bytes past 'z'
    // also, by adding 127 - 'z'; a small letter is the first but not the second.
    const std::uint64_t fromA = (word + kOnes * (128 - 'a')) & kHigh;
    const std::uint64_t pastZ = (word + kOnes * (127 - 'z')) & kHigh;
    return (fromA & ~pastZ) == 0;
}

// A problem found in the first pass: where it lies as the parser saw it.
struct Found {
    std::uint64_t row;  // from 0, the header included
    std::size_t field;  // from 0
    std::size_t at;     // the byte of the field's text, or npos for its start
    std::string what;
    bool note = false;
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

class Reader {
public:
    Reader(const std::function<void(QuestionRecord&)>& onRecord, std::size_t maxProblems,
           const CsvOptions& options)
        : onRecord_(onRecord),
          maxProblems_(options.skipBad ? SIZE_MAX : maxProblems),
          skipBad_(options.skipBad),
          text_(options.fold) {}

    static void onField(void* text, std::size_t length, void* self) {
        static_cast<Reader*>(self)->field(std::string_view(static_cast<char*>(text), length));
    }
    static void onRow(int, void* self) { static_cast<Reader*>(self)->row(); }

    bool full() const { return found_.size() >= maxProblems_; }
    std::vector<Found>& found() { return found_; }
    std::uint64_t rows() const { return row_; }

    void add(std::uint64_t row, std::size_t field, std::size_t at, std::string what) {
        if (full()) return;
        found_.push_back({row, field, at, std::move(what)});
        ++refusals_;
    }

    // Each field is made the text of the record at once; the header, the
    // type and the answer are also kept as written, for the messages.
    void field(std::string_view text) {
        const std::size_t f = count_++;
        if (f >= kFields || full()) return;
        if (row_ == 0 || f == 0 || f == 7) fields_[f].assign(text);
        if (row_ > 0 && !convert(text, f, *texts_[f])) failedRow_ = true;
    }

    void row() {
        const std::size_t count = count_;
        count_ = 0;
        const std::uint64_t row = row_++;
        if (full()) return;
        if (row == 0) {
            header(count);
            return;
        }
        const bool failed = std::exchange(failedRow_, false);
        if (count != kFields) {
            pending_.clear();
            add(row, 0, std::string_view::npos,
                "a row of " + std::to_string(count) + " fields; a question has " +
                    std::to_string(kFields) + ": " + std::string(kCsvHeader));
            return;
        }
        for (Found& problem : pending_)
            add(row, problem.field, problem.at, std::move(problem.what));
        pending_.clear();
        if (failed) return;
        QuestionRecord& record = record_;
        if (record.type != "Y" && record.type != "N") {
            add(row, 0, std::string_view::npos,
                "the type is Y (multiple choice) or N (open), not \"" + fields_[0] + "\"");
            return;
        }
        if (record.type == "Y") {
            if (!isAnswerLetter(record.correct)) {
                add(row, 7, std::string_view::npos,
                    "the answer of a multiple-choice question is one letter A to E, not \"" +
                        fields_[7] + "\"");
                return;
            }
        } else {
            for (std::size_t f = 2; f < 7; ++f) {
                if (!texts_[f]->empty()) {
                    add(row, f, std::string_view::npos,
                        "an open question has no answers a to e: this column stays empty");
                    return;
                }
            }
            if (!openAnswer(row, record)) return;
        }
        if (refusals_ == 0 || skipBad_) onRecord_(record);
    }

private:
    void refuse(std::size_t f, std::size_t at, std::string what) {
        pending_.push_back({row_, f, at, std::move(what)});
    }

    // The open answer once more, as the game's keys type it.
    bool openAnswer(std::uint64_t row, QuestionRecord& record) {
        const std::string_view raw = fields_[7];
        const std::size_t guard = guardLength(raw);
        record.correct.clear();
        TextRefusal why;
        std::string left;
        if (!text_.openAnswer(raw.substr(guard), record.correct, why, left)) {
            add(row, 7, why.at == std::string_view::npos ? why.at : why.at + guard, why.what);
            return false;
        }
        if (!left.empty() && !full()) {
            found_.push_back(
                {row, 7, std::string_view::npos,
                 "left out of the open answer, which the game's keys cannot type: " + left, true});
        }
        return true;
    }

    void header(std::size_t count) {
        std::string got;
        for (std::size_t f = 0; f < std::min(count, kFields); ++f) {
            got += (f > 0 ? "," : "") + lower(fields_[f]);
        }
        if (count != kFields || got != kCsvHeader) {
            // Spreadsheets set to some languages separate fields by semicolons.
            const bool semicolons = count == 1 && fields_[0].find(';') != std::string::npos;
            add(0, 0, std::string_view::npos,
                "the first row is the header " + std::string(kCsvHeader) +
                    (semicolons ? " (the fields are separated by commas, not semicolons)" : ""));
        }
    }

    // The field's text in code page 437, small letters made capitals.
    bool convert(std::string_view cell, std::size_t f, std::string& out) {
        const std::size_t guard = guardLength(cell);
        const std::string_view text = cell.substr(guard);
        out.resize(text.size());
        bool seen = false;
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        char* to = out.data();
        const std::size_t n = text.size();
        std::size_t i = 0;
        // Eight bytes at a time while they need nothing done.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, 8);
            if (!plainAscii(word)) break;
            std::memcpy(to + i, &word, 8);
        }
        for (; i < n; ++i) {
            seen = seen || kNotPlain[in[i]];
            to[i] = static_cast<char>(kUpper[in[i]]);
        }
        if (seen) {
            out.clear();
            TextRefusal why;
            if (!text_.text(text, out, why)) {
                refuse(f, why.at == std::string_view::npos ? why.at : why.at + guard, why.what);
                return false;
            }
            return true;
        }
        if (out.size() > DeviceFiles::kMaxItemLength) {
            refuse(f, std::string_view::npos,
                   "a text longer than 65,535 characters, the most the game reads");
            return false;
        }
        return true;
    }

    const std::function<void(QuestionRecord&)>& onRecord_;
    std::size_t maxProblems_;
    bool skipBad_;
    BankText text_;
    std::size_t refusals_ = 0;
    std::array<std::string, kFields> fields_;
    std::size_t count_ = 0;
    std::uint64_t row_ = 0;
    std::vector<Found> found_;
    QuestionRecord record_;  // kept from row to row with the memory of its texts
    std::array<std::string*, kFields> texts_{
        &record_.type,       &record_.question,   &record_.answers[0], &record_.answers[1],
        &record_.answers[2], &record_.answers[3], &record_.answers[4], &record_.correct};
    std::vector<Found> pending_;  // the problems of the fields of the row being read
    bool failedRow_ = false;
};

// The second pass, only when there are problems: the parser is fed again one
// byte at a time, to learn where each field with a problem begins.
class Locator {
public:
    Locator(std::string_view csv, const std::vector<Found>& found) : csv_(csv), found_(found) {}

    // The byte offset in csv of each problem (npos for one after the end).
    std::vector<std::size_t> offsets() {
        csv_parser parser{};
        csv_init(&parser, kOptions);
        csv_set_space_func(&parser, noSpace);
        starts_.assign(found_.size(), std::string_view::npos);
        for (pos_ = 0; pos_ < csv_.size() && next_ < found_.size(); ++pos_) {
            const char c = csv_[pos_];
            if (rowStart_ && (c == '\r' || c == '\n')) {
                fieldStart_ = pos_ + 1;
            } else {
                rowStart_ = false;
            }
            if (csv_parse(&parser, &csv_[pos_], 1, onField, onRow, this) != 1) {
                // Where the parser stopped: the problem of that pass.
                break;
            }
        }
        if (next_ < found_.size()) csv_fini(&parser, onField, onRow, this);
        csv_free(&parser);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < found_.size(); ++i) at.push_back(inField(i));
        return at;
    }

    // Where the last field began that the parser was given.
    std::size_t lastFieldStart() const { return fieldStart_; }

private:
    static void onField(void*, std::size_t, void* self) {
        auto& me = *static_cast<Locator*>(self);
        me.mark();
        ++me.field_;
        me.fieldStart_ = me.pos_ + 1;
    }
    static void onRow(int, void* self) {
        auto& me = *static_cast<Locator*>(self);
        ++me.row_;
        me.field_ = 0;
        me.rowStart_ = true;
        me.fieldStart_ = me.pos_ + 1;
    }

    void mark() {
        while (next_ < found_.size() && found_[next_].row < row_) starts_[next_++] = fieldStart_;
        while (next_ < found_.size() && found_[next_].row == row_ &&
               found_[next_].field == field_) {
            starts_[next_++] = fieldStart_;
        }
    }

    // From the start of the field to the byte of its text.
    std::size_t inField(std::size_t i) const {
        std::size_t p = starts_[i];
        if (p == std::string_view::npos || found_[i].at == std::string_view::npos) return p;
        const bool quoted = p < csv_.size() && csv_[p] == '"';
        if (!quoted) return p + found_[i].at;
        ++p;
        for (std::size_t k = 0; k < found_[i].at && p < csv_.size(); ++k) {
            p += csv_[p] == '"' ? 2 : 1;
        }
        return p;
    }

    std::string_view csv_;
    const std::vector<Found>& found_;
    std::vector<std::size_t> starts_;
    std::size_t next_ = 0;
    std::size_t pos_ = 0;
    std::size_t fieldStart_ = 0;
    bool rowStart_ = true;
    std::uint64_t row_ = 0;
    std::size_t field_ = 0;
};

// The parser runs on a thread of its own, over a piece of the text at a
// time, and hands the fields over in chunks, while the caller's thread checks
// and converts the rows (and writes them) meanwhile. The parser's own pass
// costs about as much as all the rest.
class ParsedFields {
public:
    struct Result {
        std::size_t parsed = 0;  // bytes the parser took before it gave up
        bool malformed = false;
    };

    ParsedFields(std::string_view body,
                 const std::function<void(const char*, const char*)>& consumed)
        : body_(body), consumed_(consumed), thread_([this] { produce(); }) {}
    ~ParsedFields() {
        stop();
        thread_.join();
    }
    ParsedFields(const ParsedFields&) = delete;
    ParsedFields& operator=(const ParsedFields&) = delete;

    // Hands every field and row end to `reader` in order, until the text
    // ends or the reader has found all the problems it reports.
    Result feed(Reader& reader) {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !chunks_.empty() || done_; });
                if (chunks_.empty()) break;
                chunk = std::move(chunks_.front());
                chunks_.pop_front();
            }
            changed_.notify_all();
            for (std::size_t at = 0; at < chunk.size();) {
                std::uint32_t length;
                std::memcpy(&length, chunk.data() + at, sizeof length);
                at += sizeof length;
                if (length == kRowEnd) {
                    Reader::onRow(0, &reader);
                    continue;
                }
                Reader::onField(chunk.data() + at, length, &reader);
                at += length;
            }
            if (reader.full()) stop();
        }
        return result_;
    }

private:
    static constexpr std::uint32_t kRowEnd = 0xFFFFFFFF;
    static constexpr std::size_t kSlice = std::size_t{1} << 18;
    static constexpr std::size_t kChunksAhead = 4;

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    void produce() {
        csv_parser parser{};
        csv_init(&parser, kOptions);
        csv_set_space_func(&parser, noSpace);
        Result result;
        for (std::size_t at = 0; at < body_.size() && !stopped(); at += kSlice) {
            const std::size_t slice = std::min(kSlice, body_.size() - at);
            const std::size_t took =
                csv_parse(&parser, body_.data() + at, slice, onField, onRow, this);
            result.parsed += took;
            if (took != slice) {
                result.malformed = true;
                break;
            }
            if (consumed_) consumed_(body_.data() + at, body_.data() + at + slice);
        }
        if (!result.malformed && !stopped() && csv_fini(&parser, onField, onRow, this) != 0) {
            result.malformed = true;
        }
        csv_free(&parser);
        hand(std::move(chunk_));
        std::lock_guard lock(mutex_);
        result_ = result;
        done_ = true;
        changed_.notify_all();
    }

    static void onField(void* text, std::size_t length, void* self) {
        auto& me = *static_cast<ParsedFields*>(self);
        const auto length32 = static_cast<std::uint32_t>(length);
        me.chunk_.append(reinterpret_cast<const char*>(&length32), sizeof length32);
        me.chunk_.append(static_cast<const char*>(text), length);
        if (me.chunk_.size() >= kSlice) me.hand(std::exchange(me.chunk_, {}));
    }
    static void onRow(int, void* self) {
        auto& me = *static_cast<ParsedFields*>(self);
        me.chunk_.append(reinterpret_cast<const char*>(&kRowEnd), sizeof kRowEnd);
    }

    void hand(std::string chunk) {
        if (chunk.empty()) return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return chunks_.size() < kChunksAhead || stopped_; });
        if (stopped_) return;
        chunks_.push_back(std::move(chunk));
        lock.unlock();
        changed_.notify_all();
    }

    std::string_view body_;
    const std::function<void(const char*, const char*)>& consumed_;
    std::string chunk_;  // the parser's thread's
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> chunks_;
    bool stopped_ = false;
    bool done_ = false;
    Result result_;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace

void appendCsvRow(std::string& out, const QuestionRecord& record, bool guarded) {
    appendField(out, record.type, guarded);
    out += ',';
    appendField(out, record.question, guarded);
    const bool multipleChoice = record.type == "Y";
    for (const auto& answer : record.answers) {
        out += ',';
        appendField(out, multipleChoice ? std::string_view(answer) : std::string_view(), guarded);
    }
    out += ',';
    appendField(out, record.correct, guarded);
    out += "\r\n";
}

std::vector<CsvProblem> readCsvQuestions(std::string_view csv,
                                         const std::function<void(QuestionRecord&)>& onRecord,
                                         std::size_t maxProblems, const CsvOptions& options) {
    const std::size_t skipped = csv.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    const std::string_view body = csv.substr(skipped);
    Reader reader(onRecord, maxProblems, options);
    ParsedFields::Result parse;
    {
        ParsedFields fields(body, options.consumed);
        parse = fields.feed(reader);
    }
    const std::size_t parsed = parse.parsed;
    const bool malformed = parse.malformed;
    if (reader.rows() == 0 && !malformed) reader.add(0, 0, std::string_view::npos, "no header row");

    std::vector<Found>& found = reader.found();
    // A malformed text is reported where the parser gave up, after the
    // problems of the rows before.
    const bool parserProblem = malformed && !reader.full();
    if (parserProblem) found.push_back({reader.rows(), SIZE_MAX, std::string_view::npos, ""});
    if (found.empty()) return {};

    Locator locator(body, found);
    std::vector<std::size_t> offsets = locator.offsets();
    const bool neverClosed = parsed == body.size();
    if (parserProblem) {
        // Where the parser stopped; a quote never closed, where it opened.
        offsets.back() = neverClosed ? locator.lastFieldStart() : parsed;
    }
    std::vector<CsvProblem> problems;
    std::uint64_t line = 1;
    std::size_t lineStart = 0;
    std::size_t scanned = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::size_t at = std::min(offsets[i], body.size());
        for (; scanned < at; ++scanned) {
            const char c = body[scanned];
            if (c == '\n' ||
                (c == '\r' && (scanned + 1 >= body.size() || body[scanned + 1] != '\n'))) {
                ++line;
                lineStart = scanned + 1;
            }
        }
        std::uint64_t column = 1;
        for (std::size_t k = lineStart; k < at; ++k) {
            if ((static_cast<unsigned char>(body[k]) & 0xC0) != 0x80) ++column;
        }
        std::string what = found[i].what;
        if (found[i].field == SIZE_MAX) {
            what = neverClosed ? "not CSV: a quoted field that is never closed"
                               : "not CSV: a double quote inside a field that does not begin "
                                 "with one, or text after a closing quote";
        }
        problems.push_back({line, column, what, {}, found[i].note});
    }
    return problems;
}

}  // namespace questioneer::banktool
