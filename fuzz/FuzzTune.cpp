// Any tune text: it plays or fails with an illegal function call, and the
// tune state and every tone and silence stay within their ranges.
#include "Check.h"
#include "FuzzInput.h"
#include "base/DeviceError.h"
#include "console/Tune.h"

using namespace questioneer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    TuneState state;
    for (int tune = 0; tune < 4 && !input.empty(); ++tune) {
        const std::string text = input.text();
        std::size_t sounds = 0;
        try {
            readTune(text, state, [&](const TuneSound& sound) {
                FUZZ_CHECK(sound.frequency >= 0 && sound.units >= 0);
                FUZZ_CHECK(++sounds <= 2 * text.size() + 2);
            });
        } catch (const DeviceError& e) {
            FUZZ_CHECK(e.kind == ErrorKind::IllegalFunctionCall);
        }
        FUZZ_CHECK(state.tempo >= 32 && state.tempo <= 255);
        FUZZ_CHECK(state.length >= 1 && state.length <= 64);
        FUZZ_CHECK(state.octave >= 0 && state.octave <= 6);
    }
    return 0;
}
