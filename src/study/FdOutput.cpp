/*
 * Gathers stream output in a fixed buffer and hands it to write() when the buffer fills, on a
 * stream flush and at destruction; the descriptor is not closed here.
 */
#include "study/FdOutput.h"

#include <unistd.h>

#include <cerrno>

namespace questioneer {

FdOutput::FdOutput(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutput::~FdOutput() {
    flush();
}

bool FdOutput::flush() {
    const char* from = pbase();
    while (from < pptr()) {
        const ssize_t done = ::write(fd_, from, static_cast<std::size_t>(pptr() - from));
        if (done < 0 && errno == EINTR) continue;
        // The unwritten rest is dropped here, so the buffer has room again after a failure.
        if (done <= 0) {
            setp(buffer_.data(), buffer_.data() + buffer_.size());
            return false;
        }
        from += done;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

FdOutput::int_type FdOutput::overflow(int_type ch) {
    // A successful flush leaves the whole buffer free, so ch fits.
    if (!flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int FdOutput::sync() {
    return flush() ? 0 : -1;
}

}  // namespace questioneer
