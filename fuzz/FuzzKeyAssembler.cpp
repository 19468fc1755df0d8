// Any bytes typed at the terminal, arriving in any bursts, with the escape
// delay passing anywhere, turned into keys by the key reader: nothing typed
// after the garbage is lost. Two letters typed after it and a pause arrive,
// the second always as itself (the first may take an ESC before it as Alt).
#include <string>
#include <vector>

#include "Check.h"
#include "FuzzInput.h"
#include "platform/KeyMap.h"
#include "platform/KeyReader.h"

using namespace questioneer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    KeyReader reader(xtermKeySequences());
    std::vector<KeyPress> keys;
    std::size_t typed = 0;
    auto take = [&] {
        KeyPress key;
        while (reader.read(key)) {
            if (!key.none()) keys.push_back(key);
            FUZZ_CHECK(keys.size() <= typed + 1);
        }
    };
    // 0xFD: the escape delay passes; 0xFE: the end of a burst (the keys so
    // far are read); any other byte is typed.
    std::string burst;
    auto feed = [&] {
        reader.feed(burst);
        typed += burst.size();
        burst.clear();
        take();
    };
    while (!input.empty()) {
        const std::uint8_t b = input.byte();
        if (b == 0xFD || b == 0xFE) {
            feed();
            if (b == 0xFD && reader.waiting()) {
                reader.timeOut();
                take();
            }
        } else {
            burst += static_cast<char>(b);
        }
    }
    feed();
    if (reader.waiting()) {
        reader.timeOut();
        take();
    }
    burst = "ZQ";
    feed();
    FUZZ_CHECK(!reader.waiting());
    FUZZ_CHECK(reader.empty());
    FUZZ_CHECK(keys.size() >= 2 && keys.back() == KeyPress::character('Q'));
    FUZZ_CHECK(keys[keys.size() - 2] == KeyPress::character('Z'));
    return 0;
}
