// The item reader on any bytes, through buffers of any size: every item is
// read or fails with a DeviceError, and no text item is longer than the cap.
#include <sys/mman.h>
#include <unistd.h>

#include "Check.h"
#include "FuzzInput.h"
#include "base/DeviceError.h"
#include "devices/ItemReader.h"

using namespace questioneer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    // Small buffers put the refills in the middle of items and line ends.
    const std::size_t bufferSize = 1 + input.byte() % 64;
    const std::uint8_t numbers = input.byte();  // bit i: item i is read as a number
    std::string_view bytes = input.rest();

    static const int fd = memfd_create("items", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);

    ItemReader reader(fd, bufferSize);
    for (std::size_t item = 0; item <= bytes.size(); ++item) {
        try {
            if ((numbers >> (item % 8) & 1) != 0) {
                (void)reader.readNumber();
            } else {
                FUZZ_CHECK(reader.readText().size() <= ItemReader::kMaxItemLength);
            }
        } catch (const DeviceError& e) {
            if (e.kind == ErrorKind::InputPastEndOfFile) break;
            FUZZ_CHECK(e.kind == ErrorKind::OutOfStringSpace || e.kind == ErrorKind::DeviceIOError);
        }
    }
    return 0;
}
