#include "console/Console.h"

namespace questioneer {

void Console::playTune(std::string_view tune) {
    // The tune may wait for room, or to end: what was drawn before it (the
    // answer just chosen) shows meanwhile.
    display_.present(screen_);
    readTune(tune, tune_, [this](const TuneSound& sound) {
        speaker_.waitForRoom(kTuneQueueSize);
        if (sound.frequency == 0) {
            speaker_.silence(sound.units);
        } else {
            speaker_.tone(sound.frequency, sound.units);
        }
    });
    if (!tune_.background) speaker_.waitDrained();
}

void Console::resetTune() {
    speaker_.stop();
    tune_ = TuneState{};
}

}  // namespace questioneer
