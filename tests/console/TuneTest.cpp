/*
 * Plays tunes written as text through the console and compares the tones, silences and waits that
 * reach a fake speaker. The first group checks how notes, lengths, tempo, octaves and modes turn
 * into sounds, which notation is refused, and that settings last from one tune to the next. The
 * second group checks the flow: foreground tunes wait until the speaker is drained, background
 * tunes fill a queue of limited size, and a beep or a reset has to deal with a tune still
 * sounding.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/DeviceError.h"
#include "console/Console.h"
#include "fakes/FakeSpeaker.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

using fakes::SpeakerEvent;
using Sounds = std::vector<SpeakerEvent>;

// The expected frequencies double with each octave: C is 65 in octave 0, 262 in octave 2, 523 in
// octave 3 and 1047 in octave 4. N counts semitones from C of octave 0 as 1, so N37 is 36
// semitones, or three octaves, above it.
SpeakerEvent tone(int frequency, int units) {
    return SpeakerEvent::tone(frequency, units);
}
SpeakerEvent silence(int units) {
    return SpeakerEvent::silence(units);
}

struct TuneCase {
    const char* name;
    const char* tune;
    Sounds sounds;
};

// Each case starts from the start values: T120, L4, O4, normal, foreground.
TEST(TuneNotation, GivesTheTonesAndSilences) {
    // A note lasts 96000 / (tempo * length) units, rounded down: 200 for T120 L4 and 100 for L8.
    // Normally 7/8 of it sounds and 1/8 is silent, each rounded down again, so L8 gives 87 and 12.
    // Staccato splits it 3/4 to 1/4, legato leaves no gap. One dot makes 1.5 times the length and
    // two dots 1.75 times: C8.. is 175 units, or 153 and 21. T255 L64 is 5 units: 4 sound, and the
    // silence rounds to 0 and is left out.
    const TuneCase cases[] = {
        {"the wrong-answer tune",
         "MB O0 L8 F F F L4 C",
         {tone(87, 87), silence(12), tone(87, 87), silence(12), tone(87, 87), silence(12),
          tone(65, 175), silence(25)}},
        {"the right-answer tune",
         "MB O4 L16 C D E F L2 0 L8 E L16 F L8 E",
         {tone(1047, 43), silence(6), tone(1175, 43), silence(6), tone(1319, 43), silence(6),
          tone(1397, 43), silence(6), tone(1319, 87), silence(12), tone(1397, 43), silence(6),
          tone(1319, 87), silence(12)}},
        {"L2 0 is L20", "L2 0 C", {tone(1047, 35), silence(5)}},
        {"blanks inside a number", "T 1 2 0 L 1 6 C", {tone(1047, 43), silence(6)}},
        {"small letters", "o2 l8 c", {tone(262, 87), silence(12)}},
        {"five digits", "L00008 C", {tone(1047, 87), silence(12)}},
        {"the low 8 bits", "L264 C", {tone(1047, 87), silence(12)}},
        {"tempo 288 is 32", "T288 C", {tone(1047, 656), silence(93)}},
        {"sharp with #", "C#", {tone(1109, 175), silence(25)}},
        {"sharp with +", "C+", {tone(1109, 175), silence(25)}},
        {"a flat is the sharp below", "D-", {tone(1109, 175), silence(25)}},
        {"E flat", "E-", {tone(1245, 175), silence(25)}},
        {"a length for one note",
         "C8 C",
         {tone(1047, 87), silence(12), tone(1047, 175), silence(25)}},
        {"length 0 is the default", "C0", {tone(1047, 175), silence(25)}},
        {"one dot", "C.", {tone(1047, 262), silence(37)}},
        {"two dots", "C8..", {tone(1047, 153), silence(21)}},
        {"dots after a length and a sharp", "C#8 .", {tone(1109, 131), silence(18)}},
        {"legato: no silence", "ML C", {tone(1047, 200)}},
        {"staccato", "MS C", {tone(1047, 150), silence(50)}},
        {"normal again", "MS MN C", {tone(1047, 175), silence(25)}},
        {"the shortest note", "T255 L64 C", {tone(1047, 4)}},
        {"the shortest staccato", "T255 L64 MS C", {tone(1047, 3), silence(1)}},
        {"N1 is the lowest C", "N1", {tone(65, 175), silence(25)}},
        {"N37 is C of octave 3", "N37", {tone(523, 175), silence(25)}},
        {"N84 is the highest B", "N84", {tone(7902, 175), silence(25)}},
        {"N0 rests for the default length", "L8 N0", {silence(100)}},
        {"N keeps the octave", "N1 C", {tone(65, 175), silence(25), tone(1047, 175), silence(25)}},
        {"P rests", "P16", {silence(50)}},
        {"P0 does nothing", "P0", {}},
        {"octave 6 unhalved", "O6 B", {tone(7902, 175), silence(25)}},
        {"> in octave 6 stays", "O6 > C", {tone(4186, 175), silence(25)}},
        {"< in octave 0 stays", "O0 < C", {tone(65, 175), silence(25)}},
        {"> and <", "> C < < C", {tone(2093, 175), silence(25), tone(523, 175), silence(25)}},
        {"an empty tune", "", {}},
        {"only blanks", "   ", {}},
    };
    for (const TuneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The console keeps its tune settings between calls, so each case needs a new one to begin
        // at the start values.
        support::TestConsole t;
        t.console.playTune(c.tune);
        EXPECT_EQ(t.speaker.sounds(), c.sounds);
    }
}

TEST(TuneNotation, BreakingTheNotationFails) {
    // The limits seen here are 6 for O, 64 for L, P and a note's own length, and 84 for N. T256
    // keeps only its low 8 bits, which are 0 and so below the lowest tempo of 32. A number may
    // have five digits but not six. Sharps and flats are refused where no semitone of that name
    // lies between the notes, as in E# or C-, and dots may follow a note but not L, P or N.
    const char* const cases[] = {"O7",      "O 7", "L65", "L0",  "T31", "T256", "N85", "P65",
                                 "C65",     "X",   "H",   "C-",  "F-",  "B#",   "E#",  "B+",
                                 "E+",      "L",   "O",   "N",   "P",   "T",    "L C", "C#-",
                                 "L000004", "M",   "MX",  "M 4", ".",   "L4.",  "P4.", "N1.",
                                 "C=",      ";",   "O-1", "#",   "MBX", "4"};
    for (const char* tune : cases) {
        SCOPED_TRACE(tune);
        support::TestConsole t;
        EXPECT_FAILS_WITH(ErrorKind::IllegalFunctionCall, t.console.playTune(tune));
    }
}

TEST(TuneNotation, WhatCameBeforeAFailureHasTakenEffect) {
    support::TestConsole t;
    EXPECT_FAILS_WITH(ErrorKind::IllegalFunctionCall, t.console.playTune("MB O2 C O9 D"));
    // C was already handed to the speaker when O9 failed, and it is not taken back; D is never
    // reached. The settings made before the failure stay as well.
    EXPECT_EQ(t.speaker.sounds(), (Sounds{tone(262, 175), silence(25)}));
    EXPECT_EQ(t.console.tuneState().octave, 2);
    EXPECT_TRUE(t.console.tuneState().background);
}

TEST(TuneNotation, TheStateIsKeptFromOneTuneToTheNext) {
    support::TestConsole t;
    t.console.playTune("MB O2 L8 T240 MS");
    t.console.playTune("C");
    // T240 L8 gives 96000 / 1920 = 50 units, and staccato splits them into 37 and 12. The second
    // tune contains nothing but the note, so all of this comes from the first.
    EXPECT_EQ(t.speaker.sounds(), (Sounds{tone(262, 37), silence(12)}));
    EXPECT_EQ(t.console.tuneState(),
              (TuneState{240, 8, 2, TuneState::Articulation::Staccato, true}));
}

TEST(TunePlaying, ForegroundWaitsForTheTuneBackgroundDoesNot) {
    struct Case {
        const char* name;
        const char* tune;
        bool waits;
    } cases[] = {
        {"foreground at the start", "C", true},
        {"MF", "MF C", true},
        {"MB", "MB C", false},
        {"the last mode counts", "MB C MF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TestConsole t;
        t.console.playTune(c.tune);
        const auto& events = t.speaker.events();
        ASSERT_FALSE(events.empty());
        // The wait must be the last event, after all sounds have been queued.
        EXPECT_EQ(events.back() == SpeakerEvent::waitDrained(), c.waits);
        EXPECT_EQ(t.speaker.sounding(), !c.waits);
    }
}

TEST(TunePlaying, ABeepAfterABackgroundTuneSoundsWhenItHasEnded) {
    support::TestConsole t;
    t.console.playTune("MB O0 L8 F F F L4 C");
    EXPECT_TRUE(t.speaker.sounding());
    t.console.beep();
    EXPECT_EQ(t.speaker.beeps(), 1);
    EXPECT_EQ(t.speaker.beepsWhileSounding(), 0);
    // Three F of 87 + 12 units and a C of 175 + 25 make 497. The fake clock standing there after
    // the beep shows that the whole tune was played out first.
    EXPECT_EQ(t.speaker.now(), 3 * 99 + 200);
}

TEST(TunePlaying, AFullQueueWaitsForRoom) {
    support::TestConsole t;
    // The program's longest tune fits without a wait.
    t.console.playTune("MB O4 L16 C D E F L2 0 L8 E L16 F L8 E");
    // Seven notes with a tone and a silence each. A wait for room would be an event of its own and
    // raise the count, here and in the check over eight tunes.
    EXPECT_EQ(t.speaker.events().size(), 14u);

    // Eight of them too, one after the other, as quick answers play them.
    for (int i = 0; i < 7; ++i) t.console.playTune("MB O4 L16 C D E F L2 0 L8 E L16 F L8 E");
    EXPECT_EQ(t.speaker.events().size(), 8 * 14u);

    support::TestConsole full;
    // L64 gives 12 units, split into 10 and 1, so neither part is left out and 100 notes make 200
    // sounds.
    full.console.playTune("MB L64 " + std::string(100, 'C'));
    EXPECT_EQ(full.speaker.sounds().size(), 200u);
    int waits = 0;
    for (const SpeakerEvent& e : full.speaker.events()) {
        if (e == SpeakerEvent::waitForRoom()) ++waits;
    }
    // Room comes one sound at a time once the queue is full.
    EXPECT_EQ(waits, 200 - kTuneQueueSize);
    EXPECT_TRUE(full.speaker.sounding());
}

// An answer given while earlier tunes still fill the queue: the screen
// shows it before the tune waits for room.
TEST(TunePlaying, TheScreenIsPresentedBeforeAWaitForRoom) {
    support::TestConsole t;
    // Each note takes two places, so half the queue size in notes fills the queue.
    t.console.playTune("MB L64 " + std::string(kTuneQueueSize / 2, 'C'));
    t.console.write("B");
    // Forgets the recorded events but leaves the queue full: the next tune still has to wait for
    // room.
    t.speaker.clear();
    std::string shown;
    std::optional<std::size_t> soundsBefore;
    t.display.onPresent([&](const Screen& screen) {
        // Only the first present counts; later ones must not overwrite what was seen at that
        // moment.
        if (soundsBefore) return;
        shown = screen.rowText(1);
        soundsBefore = t.speaker.events().size();
    });
    t.console.playTune("MB O4 L16 C D E F L2 0 L8 E L16 F L8 E");
    ASSERT_TRUE(soundsBefore.has_value());
    // No speaker event had been recorded at the first present, so the screen was shown before the
    // wait that heads the list.
    EXPECT_EQ(*soundsBefore, 0u);
    EXPECT_EQ(shown.substr(0, 1), "B");
    EXPECT_EQ(t.speaker.events().front(), SpeakerEvent::waitForRoom());
}

TEST(TunePlaying, ResetStopsTheTuneAndRestoresTheStartValues) {
    support::TestConsole t;
    t.console.playTune("MB O1 L2 T60 ML C");
    // Without a tune sounding, the checks after the reset would prove nothing.
    ASSERT_TRUE(t.speaker.sounding());
    t.console.resetTune();
    EXPECT_EQ(t.speaker.stops(), 1);
    EXPECT_FALSE(t.speaker.sounding());
    // Every setting the tune changed must be back, background mode included; the C played below
    // confirms it with the sounds of T120 L4 O4.
    EXPECT_EQ(t.console.tuneState(), TuneState{});
    t.speaker.clear();
    t.console.playTune("C");
    EXPECT_EQ(t.speaker.sounds(), (Sounds{tone(1047, 175), silence(25)}));
}

}  // namespace
}  // namespace questioneer
