// Any stream of bytes and key codes, arriving in any bursts, turned into
// keys: nothing typed after the garbage is lost. Two letters typed after it
// arrive, the second always as itself (the first may take an ESC before it
// as Alt).
#include <vector>

#include "Check.h"
#include "FuzzInput.h"
#include "platform/KeyAssembler.h"
#include "platform/KeyMap.h"

using namespace questioneer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    std::vector<RawInput> stream;
    while (!input.empty()) {
        std::uint8_t b = input.byte();
        if (b == 0xFE) {
            // A key sequence as the reader reports it.
            int code = 0x100 + (input.byte() << 8 | input.byte()) % 0x2100;
            stream.push_back({true, code});
        } else if (b == 0xFD) {
            stream.push_back({true, -1});  // a pause: nothing waiting for now
        } else {
            stream.push_back({false, b});
        }
    }
    stream.push_back({true, -1});
    stream.push_back({false, 'Z'});
    stream.push_back({false, 'Q'});

    // A code stands for one of the key sequences the reader knows.
    const std::vector<SequenceKey>& table = xtermKeySequences();
    KeyAssembler assembler(
        [&](int code) { return table[static_cast<std::size_t>(code) % table.size()].key; });
    std::size_t next = 0;
    auto source = [&](RawInput& in) {
        if (next >= stream.size() || (stream[next].isCode && stream[next].value == -1)) {
            return false;
        }
        in = stream[next++];
        return true;
    };
    std::vector<KeyPress> keys;
    while (next < stream.size()) {
        KeyPress key;
        while (assembler.read(source, key)) {
            if (!key.none()) keys.push_back(key);
            FUZZ_CHECK(keys.size() <= stream.size() + 1);
        }
        if (next < stream.size()) ++next;  // past the pause
    }
    FUZZ_CHECK(keys.size() >= 2 && keys.back() == KeyPress::character('Q'));
    FUZZ_CHECK(keys[keys.size() - 2] == KeyPress::character('Z'));
    return 0;
}
