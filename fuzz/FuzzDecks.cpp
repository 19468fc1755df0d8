// The readers of other tools' decks on any bytes: Anki's notes in text,
// Mnemosyne's cards, Quizlet's rows, KDE's vocabulary documents and Anki's
// packages. Each either throws DeckError or hands on notes and refusals, a
// refusal always at a place; every note it takes is a record the game reads
// as written; and those records, written out in the same format and read
// in again, give the same bank byte for byte.
#include <memory>
#include <string>

#include "Check.h"
#include "FuzzInput.h"
#include "ImportedRecords.h"
#include "MemoryFile.h"
#include "bank/BankCheck.h"
#include "bank/BankRecords.h"
#include "banktool/AnkiPackage.h"
#include "banktool/Kvtml.h"
#include "banktool/TextDecks.h"
#include "base/DeviceError.h"

using namespace questioneer;
using namespace questioneer::banktool;

namespace {

enum Format { kAnki, kMnemosyne, kQuizlet, kKvtml, kPackage, kFormats };

// The bank the deck gives: its records, each checked as it is taken.
std::string read(Format format, std::string_view deck, const BankText& text) {
    std::string bank;
    DeckSink sink;
    sink.refused = [](const ImportProblem& p) {
        FUZZ_CHECK(!p.what.empty() && (p.line >= 1 || !p.place.empty()));
    };
    sink.note = [&](const NoteView& note) {
        QuestionRecord record;
        ImportProblem problem;
        ImportProblem left;
        if (!noteToRecord(text, note, record, problem, left)) {
            FUZZ_CHECK(!problem.what.empty() && (problem.line >= 1 || !problem.place.empty()));
            return;
        }
        appendRecordBytes(bank, record);
    };
    const int fd = fuzz::memoryFile(deck);
    switch (format) {
        case kAnki:
            readAnkiText(fd, sink);
            break;
        case kMnemosyne:
            readMnemosyne(fd, sink);
            break;
        case kQuizlet:
            readQuizlet(fd, "\t", "\n", sink);
            break;
        case kKvtml:
            readKvtml(fd, false, sink);
            break;
        default:
            readAnkiPackage(fd, sink);
    }
    return bank;
}

std::string written(Format format, const std::string& bank) {
    const Cp437Text cp437;
    std::string out = format == kAnki ? ankiTextHeader() : format == kKvtml ? kvtmlHead() : "";
    const int fd = fuzz::memoryFile(bank);
    BankRecords records(fd);
    QuestionRecord record;
    while (records.next(record)) {
        if (format == kKvtml) {
            appendKvtmlEntry(out, cp437, record, records.number());
            continue;
        }
        const OpenPair pair = openPair(cp437, record, "<br>");
        if (format == kAnki) appendAnkiNote(out, pair);
        if (format == kMnemosyne) appendMnemosyneCard(out, pair);
        if (format == kQuizlet) appendQuizletRow(out, pair, "\t", "\n");
    }
    return format == kKvtml ? out + kvtmlTail() : out;
}

// Whether the bank's records come back from the format as they are: the
// text formats hold open questions only, and kvtml names the right choice by
// its text, which must not stand among the choices before it.
bool writable(Format format, const std::string& bank) {
    const int fd = fuzz::memoryFile(bank);
    BankRecords records(fd);
    QuestionRecord record;
    while (records.next(record)) {
        if (record.type != "Y") continue;
        if (format != kKvtml) return false;
        const auto right = static_cast<std::size_t>(record.correct[0] - 'A');
        for (std::size_t i = 0; i < right; ++i) {
            if (record.answers[i] == record.answers[right]) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const auto format = static_cast<Format>(choice % kFormats);
    const BankText text((choice & 0x80) != 0);
    const std::string deck(input.rest());
    std::string bank;
    try {
        bank = read(format, deck, text);
    } catch (const DeckError&) {
        return 0;
    }
    if (bank.empty()) return 0;
    fuzz::checkImported(fuzz::memoryFile(bank));
    if (format == kPackage || !writable(format, bank)) return 0;
    std::string again;
    try {
        again = read(format, written(format, bank), BankText());
    } catch (const DeckError&) {
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(again == bank);
    return 0;
}
