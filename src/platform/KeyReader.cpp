/*
 * Builds a terminal's table of escape sequences and cuts the typed bytes into keys by it. The
 * table puts the entry's own sequences before the general ones, and the constructor sorts it once,
 * since the searches rely on that order and a found key travels as its index. Reading goes through
 * the assembler, which draws on `next`; that takes the longest known sequence or a single byte off
 * the front of the buffer, or nothing while a longer sequence may still arrive.
 */
#include "platform/KeyReader.h"

#include <algorithm>
#include <set>

#include "platform/Terminfo.h"

namespace questioneer {

std::chrono::milliseconds escapeDelay(const char* escdelay) {
    constexpr std::chrono::milliseconds kDefault(100);
    // A minute is more than any link needs.
    constexpr long kLongest = 60000;
    if (escdelay == nullptr || *escdelay == '\0') return kDefault;
    long value = 0;
    for (const char* c = escdelay; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return kDefault;
        // Capping at each digit keeps a long number from overflowing: "600000" reaches 60000, then
        // stays at 60001, and comes out as 60000. The loop still runs to the end, so a later
        // non-digit gives the default.
        value = std::min(kLongest + 1, value * 10 + (*c - '0'));
    }
    return std::chrono::milliseconds(std::min(value, kLongest));
}

std::vector<SequenceKey> keySequencesOf(const Terminfo& info) {
    std::vector<SequenceKey> all;
    std::set<std::string> bound;
    // In name order, so that the same entry always gives the same table.
    std::vector<std::pair<std::string, std::string>> keys(info.keys().begin(), info.keys().end());
    std::sort(keys.begin(), keys.end());
    for (const auto& [name, sequence] : keys) {
        // A key of one byte (kbs as DEL or Ctrl+H) is read as that character.
        if (sequence.size() < 2 || sequence[0] != '\x1b' || bound.count(sequence) != 0) continue;
        KeyPress key = keyForEntryKey(name, sequence);
        if (key.none()) continue;
        // Marked only once a key is found, so a sequence without a PC meaning under this name
        // stays open to a later name or to the xterm table.
        bound.insert(sequence);
        all.push_back({sequence, key});
    }
    for (const SequenceKey& entry : xtermKeySequences()) {
        if (bound.insert(entry.sequence).second) all.push_back(entry);
    }
    return all;
}

KeyReader::KeyReader(std::vector<SequenceKey> sequences) : sequences_(std::move(sequences)) {
    // Stable, so that equal sequences keep the order they were given in and `unique` keeps the
    // earlier one.
    std::stable_sort(
        sequences_.begin(), sequences_.end(),
        [](const SequenceKey& a, const SequenceKey& b) { return a.sequence < b.sequence; });
    // Of two equal sequences the first bound wins.
    sequences_.erase(std::unique(sequences_.begin(), sequences_.end(),
                                 [](const SequenceKey& a, const SequenceKey& b) {
                                     return a.sequence == b.sequence;
                                 }),
                     sequences_.end());
}

int KeyReader::match() const {
    int found = -1;
    // Every sequence the buffer begins with sorts at or before the buffer;
    // the longest of them is the last such.
    auto end = std::upper_bound(
        sequences_.begin(), sequences_.end(), buffer_,
        [](const std::string& bytes, const SequenceKey& entry) { return bytes < entry.sequence; });
    for (auto it = sequences_.begin(); it != end; ++it) {
        if (buffer_.starts_with(it->sequence) &&
            (found < 0 ||
             it->sequence.size() > sequences_[static_cast<std::size_t>(found)].sequence.size())) {
            found = static_cast<int>(it - sequences_.begin());
        }
    }
    return found;
}

bool KeyReader::beginsLonger() const {
    auto at = std::lower_bound(
        sequences_.begin(), sequences_.end(), buffer_,
        [](const SequenceKey& entry, const std::string& bytes) { return entry.sequence < bytes; });
    // Sequences that begin with the buffer stand together from here on; one equal to it comes
    // first and doesn't count as longer.
    for (; at != sequences_.end() && at->sequence.starts_with(buffer_); ++at) {
        if (at->sequence.size() > buffer_.size()) return true;
    }
    return false;
}

bool KeyReader::waiting() const {
    return !buffer_.empty() && buffer_[0] == '\x1b' && !timedOut_ && beginsLonger();
}

bool KeyReader::next(RawInput& in) {
    if (buffer_.empty()) return false;
    if (buffer_[0] == '\x1b') {
        if (waiting()) return false;
        // The timeout holds for one key only; an escape sequence begun in the bytes left gets a
        // delay of its own.
        timedOut_ = false;
        if (const int found = match(); found >= 0) {
            in = {true, found};
            buffer_.erase(0, sequences_[static_cast<std::size_t>(found)].sequence.size());
            return true;
        }
    }
    timedOut_ = false;
    in = {false, static_cast<unsigned char>(buffer_[0])};
    buffer_.erase(0, 1);
    return true;
}

bool KeyReader::read(KeyPress& key) {
    return assembler_.read([this](RawInput& in) { return next(in); }, key);
}

void KeyReader::clear() {
    buffer_.clear();
    // Left set, it would cut short the wait for the next escape sequence.
    timedOut_ = false;
    assembler_.clear();
}

}  // namespace questioneer
