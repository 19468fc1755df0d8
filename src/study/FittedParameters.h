#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "study/Fsrs.h"
#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {

// Parameters of the memory model fitted to a learner's own reviews by
// `questioneer-bank optimize`, kept in the state directory beside the
// histories: those of one bank (fitted to its history) and the learner's
// (fitted to every history at once). A bank's study modes use its own when
// there are, else the learner's, else the defaults.
//
// The file is text: a first line naming it, then "w" and the 21 numbers,
// "scored" and the count of scored reviews they were fitted to, "day" and
// the day of the fit.
struct FittedParameters {
    fsrs::Parameters w = fsrs::kDefaultParameters;
    std::size_t scored = 0;
    Day day = 0;
};

// Where a bank's own parameters are kept: beside its history, under the
// same name with another ending.
std::string bankParametersPath(const std::string& directory, std::string_view bankPath);
// Where the learner's are kept.
std::string learnerParametersPath(const std::string& directory);

std::string parametersText(const FittedParameters& fitted);
// Nothing for a text that is not one parametersText writes, or whose
// numbers lie outside the model's bounds.
std::optional<FittedParameters> parseParameters(std::string_view text);

// Written aside and renamed into place; a failure is thrown as
// durable::WriteFailure.
void keepParameters(const std::string& path, const FittedParameters& fitted);

// The parameters a bank's study modes use, and what they are, in words.
struct ParametersInUse {
    fsrs::Parameters w = fsrs::kDefaultParameters;
    std::string source;   // empty: the defaults
    std::string problem;  // a kept file that could not be used, and why
};
ParametersInUse parametersFor(const std::string& directory, std::string_view bankPath);

// The settings of a bank's study modes: its fitted parameters where
// `fitted` allows them and there are, the defaults otherwise. Returns what
// kept parameters could not be used, and why (empty when nothing).
std::string chooseParameters(SchedulerSettings& settings, bool fitted, const std::string& directory,
                             std::string_view bankPath);

}  // namespace questioneer
