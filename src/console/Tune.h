#pragma once

#include <functional>
#include <string_view>

namespace questioneer {

// The tune state, kept from one tune to the next for the whole run.
struct TuneState {
    enum class Articulation { Normal, Legato, Staccato };
    int tempo = 120;  // quarter notes a minute, 32-255
    int length = 4;   // the default note length, 1-64
    int octave = 4;   // 0-6
    Articulation articulation = Articulation::Normal;
    bool background = false;
    bool operator==(const TuneState&) const = default;
};

// One tone or silence of a tune, in units of 1/400 second.
struct TuneSound {
    int frequency = 0;  // 0: a silence
    int units = 0;
    bool operator==(const TuneSound&) const = default;
};

// How many tones and silences may wait to sound before a background tune
// waits for room: eight of the program's longest tune (16), so that answers
// given faster than their tunes play do not wait for the sound.
inline constexpr int kTuneQueueSize = 8 * 16;

// Reads a tune text from left to right, applies its commands to `state` and
// hands every tone and silence to `sound` as soon as it is read. A text that
// breaks the notation fails with an illegal function call where it breaks;
// what came before it has taken effect.
void readTune(std::string_view text, TuneState& state,
              const std::function<void(const TuneSound&)>& sound);

}  // namespace questioneer
