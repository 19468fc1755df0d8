#include "console/Console.h"

namespace questioneer {

// Placeholder until the tune notation lands: tunes are silent.
void Console::playTune(std::string_view) {}

void Console::resetTune() {
    speaker_.stop();
    tune_ = TuneState{};
}

}  // namespace questioneer
