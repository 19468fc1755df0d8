#pragma once

#include <string_view>

namespace questioneer {

// The tunes that greet an answer. The wrong answer's is also the editor's
// when a save fails beyond recovery.
inline constexpr std::string_view kRightAnswerTune = "MB O4 L16 C D E F L2 0 L8 E L16 F L8 E";
inline constexpr std::string_view kWrongAnswerTune = "MB O0 L8 F F F L4 C";

}  // namespace questioneer
