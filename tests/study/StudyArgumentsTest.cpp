// The command line: options, a bank, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/TempDir.h"
#include "study/StudyArguments.h"

namespace questioneer {
namespace {

using fakes::TempDir;
using Action = Arguments::Action;

// Puts a program name in front, as main receives it. The pointers refer to this function's own
// copy of the words and are good only until it returns. No null pointer follows the last word, so
// the parser has to stop by argc.
Arguments parse(std::vector<std::string> words) {
    std::vector<const char*> argv{"questioneer"};
    for (const auto& w : words) argv.push_back(w.c_str());
    return parseArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(StudyArgumentsTest, CommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        Action action;
        // These three and the bank are compared only when the line is accepted, so their values in
        // the Refuse rows have no effect.
        bool shuffle, review, history;
        std::string bank;
    };
    // The rows also fix how options combine: a seed turns shuffling on, an option or a bank turns
    // the history on unless --no-history is given, and after -- a word that starts with a dash is
    // a bank.
    const Case cases[] = {
        {"nothing: the game of old, nothing kept", {}, Action::Play, false, false, false, ""},
        {"a bank",
         {"my french_vocab.dat"},
         Action::Play,
         false,
         false,
         true,
         "my french_vocab.dat"},
        {"shuffled", {"--shuffle"}, Action::Play, true, false, true, ""},
        {"a seed shuffles", {"--seed", "7", "b"}, Action::Play, true, false, true, "b"},
        {"a seed after =", {"--seed=7"}, Action::Play, true, false, true, ""},
        {"review", {"--review", "b"}, Action::Play, false, true, true, "b"},
        {"review without a history",
         {"--review", "--no-history"},
         Action::Play,
         false,
         true,
         false,
         ""},
        {"stats", {"--stats", "b"}, Action::Stats, false, false, true, "b"},
        {"a bank that looks like an option",
         {"--", "-x.dat"},
         Action::Play,
         false,
         false,
         true,
         "-x.dat"},
        {"help", {"--shuffle", "-h"}, Action::Help, true, false, false, ""},
        {"version", {"--version"}, Action::Version, false, false, false, ""},
        {"unknown option", {"--fast"}, Action::Refuse, false, false, false, ""},
        {"two banks", {"a", "b"}, Action::Refuse, false, false, false, "a"},
        {"a seed that is no number", {"--seed", "x"}, Action::Refuse, false, false, false, ""},
        {"a seed missing", {"--seed"}, Action::Refuse, false, false, false, ""},
        {"a negative seed", {"--seed=-1"}, Action::Refuse, false, false, false, ""},
        {"stats without a bank", {"--stats"}, Action::Refuse, false, false, false, ""},
        {"stats of a game", {"--stats", "--shuffle", "b"}, Action::Refuse, true, false, false, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Arguments a = parse(c.words);
        EXPECT_EQ(a.action, c.action) << a.message;
        // A message goes with a refusal and with nothing else, so a caller can rely on it being
        // empty for every accepted line here.
        EXPECT_EQ(a.action == Action::Refuse, !a.message.empty());
        if (a.action == Action::Refuse) continue;
        EXPECT_EQ(a.options.shuffle, c.shuffle);
        EXPECT_EQ(a.options.review, c.review);
        // Help and version start no game, so whether a history would be kept is left open for
        // them.
        if (a.action != Action::Help && a.action != Action::Version) {
            EXPECT_EQ(a.options.keepHistory, c.history);
        }
        EXPECT_EQ(a.bank, c.bank);
    }
    // The largest 64-bit value must come through whole. A parser built on strtoull alone would
    // also turn the -1 refused above into this same number.
    EXPECT_EQ(parse({"--seed", "18446744073709551615"}).options.seed, ~std::uint64_t{0});
}

// Checks the defaults first, then each option set away from its default, then the values refused.
// A bank alone is enough to turn studying on.
TEST(StudyArgumentsTest, TheScheduler) {
    const Arguments none = parse({});
    EXPECT_FALSE(none.options.studying) << "the game of old";
    EXPECT_EQ(none.options.scheduler.kind, SchedulerKind::fsrs);
    EXPECT_EQ(none.options.scheduler.parameters, fsrs::kDefaultParameters);
    EXPECT_EQ(none.options.scheduler.retention, 0.9);
    EXPECT_EQ(none.options.newPerDay, 20U);
    EXPECT_TRUE(parse({"b"}).options.studying);

    // Mixes both ways of giving a value, as the next word and after an equals sign. Zero new
    // questions a day is a valid choice and must not fall back to the default of 20.
    const Arguments chosen =
        parse({"--review", "--scheduler", "leitner", "--retention=0.85", "--new", "0", "b"});
    ASSERT_EQ(chosen.action, Action::Play) << chosen.message;
    EXPECT_EQ(chosen.options.scheduler.kind, SchedulerKind::leitner);
    EXPECT_DOUBLE_EQ(chosen.options.scheduler.retention, 0.85);
    EXPECT_EQ(chosen.options.newPerDay, 0U);
    EXPECT_EQ(parse({"--scheduler=fsrs"}).options.scheduler.kind, SchedulerKind::fsrs);
    // Both ends of the range are allowed: 0.70 and 0.99 themselves are accepted, while 0.5 and 1
    // are refused below.
    EXPECT_EQ(parse({"--retention", "0.70"}).action, Action::Play);
    EXPECT_EQ(parse({"--retention", "0.99"}).action, Action::Play);

    struct Refused {
        std::vector<std::string> words;
        const char* says;
    };
    // Every comparison with nan is false, so a check that only asks whether the value is below
    // 0.70 or above 0.99 would let it through. 0.9x starts with a valid number, so the whole word
    // has to be consumed. The last row wants the refused word quoted with its escape byte spelled
    // out.
    const Refused refused[] = {
        {{"--scheduler", "sm2"}, "fsrs or leitner, not \"sm2\""},
        {{"--scheduler"}, "--scheduler needs a value"},
        {{"--retention", "0.5"}, "0.70 to 0.99, not \"0.5\""},
        {{"--retention", "1"}, "0.70 to 0.99"},
        {{"--retention=nan"}, "0.70 to 0.99"},
        {{"--retention", "0.9x"}, "0.70 to 0.99"},
        {{"--new", "-1"}, "whole number"},
        {{"--new", "\x1b]0;X"}, "not \"\\x1B]0;X\""},
    };
    for (const Refused& r : refused) {
        // Some rows hold a single word, so the second is read only when it is there.
        SCOPED_TRACE(r.words[0] + (r.words.size() > 1 ? " " + r.words[1] : ""));
        const Arguments a = parse(r.words);
        EXPECT_EQ(a.action, Action::Refuse);
        EXPECT_NE(a.message.find(r.says), std::string::npos) << a.message;
    }
}

TEST(StudyArgumentsTest, BankPaths) {
    TempDir dir;
    dir.write("my french_vocab.dat", "\"N\"\r\n\"Q\",\"A\"\r\n");
    std::filesystem::create_directory(dir.path() / "sub dir");
    // The expected paths start from the canonical root because the temporary directory may itself
    // be reached through a symbolic link, which the checked path has resolved.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    // The relative names below are resolved against this directory. Being declared after dir, the
    // object is destroyed before it.
    fakes::WorkingDirectory inside(dir.path());

    EXPECT_EQ(checkBankPath("my french_vocab.dat").path, root + "/my french_vocab.dat");
    // A detour through a subdirectory must fold away, so that two spellings of one bank give the
    // same path.
    EXPECT_EQ(checkBankPath("./sub dir/../my french_vocab.dat").path,
              root + "/my french_vocab.dat");
    EXPECT_EQ(checkBankPath("sub dir/new bank.dat").path, root + "/sub dir/new bank.dat")
        << "a missing bank may be created";
    // In turn: a directory, a file whose parent directory does not exist, a device, and an empty
    // name. Only the last part of a path may be missing, as in the case above.
    for (const char* refused : {"sub dir", "missing dir/bank.dat", "/dev/null", ""}) {
        SCOPED_TRACE(refused);
        const BankPath checked = checkBankPath(refused);
        EXPECT_TRUE(checked.path.empty());
        EXPECT_FALSE(checked.error.empty());
    }
}

}  // namespace
}  // namespace questioneer
