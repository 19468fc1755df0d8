#pragma once

#include <string_view>
#include <vector>

namespace questioneer {

// The tune state, kept from one tune to the next for the whole run.
struct TuneState {
    enum class Articulation { Normal, Legato, Staccato };
    int tempo = 120;  // quarter notes a minute, 32-255
    int length = 4;   // the default note length, 1-64
    int octave = 4;   // 0-6
    Articulation articulation = Articulation::Normal;
    bool background = false;
};

// One tone or silence of a tune, in units of 1/400 second.
struct TuneSound {
    int frequency = 0;  // 0: a silence
    int units = 0;
    bool operator==(const TuneSound&) const = default;
};

}  // namespace questioneer
