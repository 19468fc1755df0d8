// Fitted parameters kept in the state directory: their file, which ones a
// bank's study modes use, and --params default.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/TempDir.h"
#include "study/FittedParameters.h"
#include "study/FsrsFit.h"
#include "study/StudyArguments.h"

namespace questioneer {
namespace {

using fakes::TempDir;

// Checks that a fit survives being written as text and parsed back, and that damaged text is
// refused. It then follows a fit through the state directory: keepParameters writes it to the path
// for one bank or for the learner, and chooseParameters copies the numbers to use and a line on
// their source into SchedulerSettings. The selection test builds up its files step by step in one
// directory, so its blocks depend on their order. The last test covers the command line option
// that turns fitted numbers on or off.
FittedParameters someFit(double w0, std::size_t scored) {
    FittedParameters f;
    f.w[0] = w0;
    f.w[20] = 0.1 + 1.0 / 3.0;  // a number with every digit in use
    f.scored = scored;
    f.day = dayOf(2027, 1, 4);
    return f;
}

TEST(FittedParameters, TheFileReadsBackExactly) {
    const FittedParameters f = someFit(0.5, 6032);
    const std::string text = parametersText(f);
    // Only w[0] was changed near the start, so the second number is still the default 1.2931,
    // which the refused cases below search for.
    EXPECT_TRUE(text.starts_with("QUESTIONEER FSRS-6 PARAMETERS\nw 0.5 1.2931 "));
    EXPECT_TRUE(text.ends_with("\nscored 6032\nday 2027-01-04\n"));
    const auto back = parseParameters(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->w, f.w);
    EXPECT_EQ(back->scored, 6032U);
    EXPECT_EQ(back->day, f.day);

    // Each case spoils the good text in one way. The bounds are enforced on reading:
    // parametersText writes out 101 and parseParameters must refuse it.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"another first line", "FSRS\n" + text.substr(text.find('\n') + 1)},
        {"a number outside its bounds", parametersText(someFit(101.0, 1))},
        {"20 numbers",
         [&] {
             // Seven characters are the space and the six of 1.2931, so 21 numbers become 20 with
             // the spacing intact.
             std::string t = text;
             t.erase(t.find(" 1.2931"), 7);
             return t;
         }()},
        {"not a number",
         [&] {
             // NaN compares false with both bounds, so a check for too low or too high alone would
             // let it through.
             std::string t = text;
             t.replace(t.find("1.2931"), 6, "nan");
             return t;
         }()},
        {"something after the day", text + "more\n"},
        {"no day", text.substr(0, text.find("day "))},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(parseParameters(r.text).has_value());
    }
}

TEST(FittedParameters, TheBanksOwnThenTheLearnersThenTheDefaults) {
    TempDir dir;
    const std::string state = dir.path().string();
    const std::string bank = "/some/where/QUIZ.DAT";
    SchedulerSettings s;
    // The returned string is a complaint for the user. Having no files at all is normal and gives
    // none.
    EXPECT_EQ(chooseParameters(s, true, state, bank), "");
    EXPECT_EQ(s.parameters, fsrs::kDefaultParameters);
    EXPECT_EQ(s.parametersSource, "");

    // The same settings object is passed to every call, so each choice has to replace the numbers
    // and source left by the one before.
    keepParameters(learnerParametersPath(state), someFit(0.7, 900));
    EXPECT_EQ(chooseParameters(s, true, state, bank), "");
    EXPECT_EQ(s.parameters[0], 0.7);
    EXPECT_EQ(s.parametersSource, "fitted to all your banks' 900 scored reviews on 2027-01-04");

    keepParameters(bankParametersPath(state, bank), someFit(0.6, 450));
    EXPECT_EQ(chooseParameters(s, true, state, bank), "");
    EXPECT_EQ(s.parameters[0], 0.6);
    EXPECT_EQ(s.parametersSource, "fitted to this bank's 450 scored reviews on 2027-01-04");
    // Beside the bank's history, under its name.
    EXPECT_EQ(bankParametersPath(state, bank),
              state + "/" +
                  History::fileNameFor(bank).substr(0, History::fileNameFor(bank).size() - 8) +
                  ".params");

    // Both kept files still exist here, so false must bypass them and also clear the 0.6 chosen
    // before.
    EXPECT_EQ(chooseParameters(s, false, state, bank), "");
    EXPECT_EQ(s.parameters, fsrs::kDefaultParameters);
    EXPECT_EQ(s.parametersSource, "the defaults, as --params default asks");

    // A damaged file of the bank's own: the learner's, and a word on why.
    std::ofstream(bankParametersPath(state, bank)) << "QUESTIONEER FSRS-6 PARAMETERS\nw 1 2\n";
    // A complaint does not mean failure: the settings are still filled, here with the learner's
    // 0.7.
    EXPECT_EQ(chooseParameters(s, true, state, bank),
              bankParametersPath(state, bank) + " is not a file of kept parameters");
    EXPECT_EQ(s.parameters[0], 0.7);
}

TEST(FittedParameters, AFifoInTheFilesPlaceIsNotWaitedOn) {
    TempDir dir;
    const std::string state = dir.path().string();
    // Opening a FIFO to read normally blocks until a writer appears, and none ever does here, so a
    // plain open would hang the test.
    ASSERT_EQ(mkfifo(learnerParametersPath(state).c_str(), 0600), 0);
    SchedulerSettings s;
    EXPECT_EQ(chooseParameters(s, true, state, "/b.dat"),
              learnerParametersPath(state) + " is not a file of kept parameters");
    EXPECT_EQ(s.parameters, fsrs::kDefaultParameters);
}

TEST(FittedParameters, TheParamsOption) {
    const struct {
        std::vector<const char*> argv;
        bool fitted;
        const char* refusal;
    } cases[] = {
        {{"questioneer", "B.DAT"}, true, ""},
        {{"questioneer", "--params", "default", "B.DAT"}, false, ""},
        {{"questioneer", "--params=fitted", "B.DAT"}, true, ""},
        {{"questioneer", "--params", "mine"},
         true,
         "the parameters are default or fitted, not \"mine\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.size());
        // These vectors lack the null pointer that ends the argv of main, so parsing has to stop
        // at the count.
        const Arguments a = parseArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(a.message, c.refusal);
        EXPECT_EQ(a.options.fittedParameters, c.fitted);
    }
}

}  // namespace
}  // namespace questioneer
