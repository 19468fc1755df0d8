#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace questioneer {

// Reads items by the reading rules from a file descriptor, through a buffer
// that starts small (a probe of the first item reads and allocates a few
// hundred bytes) and doubles each time the data runs through it whole, up
// to kMaxBufferSize: a long item or a long file is read in large chunks,
// and memory stays flat however large the file is. A
// Ctrl+Z byte is the end of the data. Failures are thrown as DeviceError:
// InputPastEndOfFile when the data ends before an item begins,
// OutOfStringSpace for a text item longer than kMaxItemLength (found after
// at most kMaxItemLength + 1 bytes of the item), DeviceIOError for a number
// item that is not a number, and the kind of the host's errno for a failed read.
class ItemReader {
public:
    static constexpr std::size_t kFirstBufferSize = 256;
    static constexpr std::size_t kMaxBufferSize = std::size_t{64} * 1024;
    static constexpr std::size_t kMaxItemLength = 65535;

    // Does not own fd.
    explicit ItemReader(int fd, std::size_t firstBufferSize = kFirstBufferSize,
                        std::size_t maxBufferSize = kMaxBufferSize);

    std::string readText();
    float readNumber();
    // How many bytes of the file descriptor this reader has taken so far:
    // where the next item's blanks (or the next record) begin; at the end of
    // the data, where it ended (the file's end, or its Ctrl+Z).
    std::uint64_t position() const { return base_ + pos_; }
    // Before the first read: the descriptor's offset, where position() counts from.
    void countFrom(std::uint64_t offset) { base_ = offset; }

private:
    static constexpr int kEnd = -1;
    static constexpr char kCtrlZ = 26;
    // The next byte, or kEnd once the data has ended.
    int peek() {
        if (pos_ < len_ && !ended_ && buffer_[pos_] != kCtrlZ) {
            return static_cast<unsigned char>(buffer_[pos_]);
        }
        return refill();
    }
    int refill();
    void advance() { ++pos_; }
    void skipBlanks();
    // After an item: blanks, then one comma, or a CR with the LF after it.
    void skipSeparator();
    // Drops the LF right after a consumed CR.
    void consumeLineFeed();
    void appendChecked(std::string& text, char c);
    std::string readQuoted();
    std::string readUnquoted();

    int fd_;
    std::size_t maxBufferSize_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t base_ = 0;  // the bytes read before those in the buffer
    bool ended_ = false;      // end of file or Ctrl+Z: nothing more is read
};

}  // namespace questioneer
