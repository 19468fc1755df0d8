#pragma once

#include <array>
#include <streambuf>

namespace questioneer {

// A stream buffer that writes to a file descriptor a buffer at a time, so
// that a long report goes out as it is made rather than held whole.
class FdOutput : public std::streambuf {
public:
    explicit FdOutput(int fd);
    ~FdOutput() override;
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;

protected:
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    bool flush();

    int fd_;
    std::array<char, 65536> buffer_{};
};

}  // namespace questioneer
