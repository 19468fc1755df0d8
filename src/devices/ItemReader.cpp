/*
 * Splits a byte stream into text and number items separated by commas or line ends. Bytes reach
 * the readers through peek, which calls refill when the buffer is used up or a Ctrl+Z is met;
 * advance may follow only a peek that returned a byte. Each reader also takes the separator after
 * its item, so the next call starts at the following item. Once ended_ is set, every later peek
 * gives kEnd.
 */
#include "devices/ItemReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/DeviceError.h"
#include "devices/HostErrors.h"

namespace questioneer {

namespace {

constexpr const char* kPlace = "readItem";

// Optional sign, digits, optional point and fraction, optional exponent; at
// least one digit before the exponent.
bool parseNumber(const std::string& text, float& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // "5." and ".5" both pass, while an empty text, a lone sign or "." has no digit and fails.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != text.size()) return false;
    // from_chars takes no "+" and is independent of the locale.
    std::string body = text.substr(start);
    // For "+1.5E+2" the leading sign is already left out of `body`; dropping the second "+" leaves
    // "1.5E2", which gives 150.
    if (std::size_t e = body.find_first_of("eE");
        e != std::string::npos && e + 1 < body.size() && body[e + 1] == '+') {
        body.erase(e + 1, 1);
    }
    float parsed = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), parsed);
    // A value outside the range of float, such as 1E39, also fails here.
    if (ec != std::errc() || end != body.data() + body.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

}  // namespace

ItemReader::ItemReader(int fd, std::size_t firstBufferSize, std::size_t maxBufferSize)
    : fd_(fd),
      maxBufferSize_(std::max(firstBufferSize, maxBufferSize)),
      buffer_(std::max<std::size_t>(1, firstBufferSize)) {}

int ItemReader::refill() {
    if (ended_) return kEnd;
    if (pos_ == len_) {
        // The last read filled the buffer and all of it is taken: the data
        // goes on, so read more of it at a time (nothing in the buffer is kept).
        if (len_ == buffer_.size() && len_ < maxBufferSize_) {
            // The size doubles from 256 to 512 and so on, never past maxBufferSize_.
            buffer_ = std::vector<char>(std::min(2 * len_, maxBufferSize_));
        }
        ssize_t got;
        do {
            got = ::read(fd_, buffer_.data(), buffer_.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) failIo(errno, kPlace);
        // The old length must be added before len_ is overwritten, so that position() does not
        // jump: with 256 bytes taken, 0 + 256 becomes 256 + 0.
        base_ += len_;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        if (got == 0) {
            ended_ = true;
            return kEnd;
        }
    }
    char c = buffer_[pos_];
    // The Ctrl+Z is not taken: pos_ stays on it, so position() gives its offset.
    if (c == kCtrlZ) {
        ended_ = true;
        return kEnd;
    }
    // Without the cast a byte of 255 could come out as -1 and pass for kEnd.
    return static_cast<unsigned char>(c);
}

void ItemReader::skipBlanks() {
    while (peek() == ' ') advance();
}

void ItemReader::consumeLineFeed() {
    if (peek() == '\n') advance();
}

// Takes one separator at most, so in "A,,B" the second comma is left to form an empty item.
void ItemReader::skipSeparator() {
    skipBlanks();
    int c = peek();
    if (c == ',') {
        advance();
    } else if (c == '\r') {
        advance();
        consumeLineFeed();
    }
}

void ItemReader::appendChecked(std::string& text, char c) {
    if (text.size() >= kMaxItemLength) fail(ErrorKind::OutOfStringSpace, kPlace);
    text += c;
}

// Commas, line ends and blanks inside the quotes are kept as they are. If the data ends before a
// closing quote, the text so far is the item.
std::string ItemReader::readQuoted() {
    advance();  // the opening quote
    std::string text;
    // A buffer's worth at a time: the bytes up to the closing quote or a Ctrl+Z.
    while (peek() != kEnd) {
        const char* begin = buffer_.data() + pos_;
        const char* end = buffer_.data() + len_;
        const char* stop = static_cast<const char*>(
            std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
        if (stop == nullptr) stop = end;
        if (const void* ctrlZ =
                std::memchr(begin, kCtrlZ, static_cast<std::size_t>(stop - begin))) {
            stop = static_cast<const char*>(ctrlZ);
        }
        const auto length = static_cast<std::size_t>(stop - begin);
        if (text.size() + length > kMaxItemLength) fail(ErrorKind::OutOfStringSpace, kPlace);
        text.append(begin, length);
        pos_ += length;
        // Stopping short of the buffer's end means a quote or Ctrl+Z was found; otherwise the next
        // peek refills the buffer and the item goes on.
        if (stop != end) break;
    }
    if (peek() == '"') advance();
    skipSeparator();
    return text;
}

// Blanks are held back as a count until another character follows, so "NEW YORK  ," gives "NEW
// YORK" without the trailing two. Line feeds are dropped, and the comma or CR that ends the item
// is taken here, not by skipSeparator.
std::string ItemReader::readUnquoted() {
    std::string text;
    std::size_t blanks = 0;  // blanks not yet known to be inside the item
    for (int c = peek(); c != kEnd; c = peek()) {
        advance();
        if (c == ',') break;
        if (c == '\r') {
            consumeLineFeed();
            break;
        }
        if (c == '\n') continue;
        if (c == ' ') {
            ++blanks;
            continue;
        }
        // The held blanks count towards the limit, as they are about to join the text along with
        // this character.
        if (text.size() + blanks >= kMaxItemLength) fail(ErrorKind::OutOfStringSpace, kPlace);
        text.append(blanks, ' ');
        blanks = 0;
        text += static_cast<char>(c);
    }
    return text;
}

std::string ItemReader::readText() {
    skipBlanks();
    int c = peek();
    // Only the end of the data fails; a comma or CR at this point is an empty item and gives an
    // empty string.
    if (c == kEnd) fail(ErrorKind::InputPastEndOfFile, kPlace);
    return c == '"' ? readQuoted() : readUnquoted();
}

float ItemReader::readNumber() {
    skipBlanks();
    if (peek() == kEnd) fail(ErrorKind::InputPastEndOfFile, kPlace);
    std::string text;
    // A blank ends a number, unlike an unquoted text. The ending character is left for
    // skipSeparator, so "5 , 6" reads as 5 and then 6.
    for (int c = peek(); c != kEnd && c != ' ' && c != ',' && c != '\r'; c = peek()) {
        advance();
        if (c == '\n') continue;
        appendChecked(text, static_cast<char>(c));
    }
    skipSeparator();
    float value = 0;
    // A text where a number belongs (an empty item included) makes the file unreadable.
    if (!parseNumber(text, value)) fail(ErrorKind::DeviceIOError, kPlace);
    return value;
}

}  // namespace questioneer
