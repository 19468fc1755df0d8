/*
 * Checks the state rules that choose the next step after a DeviceError. dispatch records the
 * failure and returns the armed handler's step when no failure is being handled, otherwise the
 * report step given at construction. Handling lasts until resumeAt or clearTrap; only clearTrap
 * also drops the handler.
 */
#include <gtest/gtest.h>

#include "devices/ErrorTrap.h"

namespace questioneer {
namespace {

// These steps are not run here; the tests compare their addresses to see which one the trap chose.
Next report(Program&) {
    return {};
}
Next handlerA(Program&) {
    return {};
}
Next handlerB(Program&) {
    return {};
}
Next resumed(Program&) {
    return {};
}

const DeviceError kDiskFull{ErrorKind::DiskFull, "writeItems #1"};
const DeviceError kNotFound{ErrorKind::FileNotFound, "openFile #10"};

TEST(ErrorTrap, WithoutHandlerAFailureGoesToTheReport) {
    ErrorTrap trap{{report}};
    EXPECT_EQ(trap.dispatch(kDiskFull).step, &report);
    EXPECT_EQ(trap.failure().kind, ErrorKind::DiskFull);
    EXPECT_FALSE(trap.handling());
}

TEST(ErrorTrap, ArmedHandlerTakesTheFirstFailureAndSetsHandling) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    EXPECT_EQ(trap.dispatch(kDiskFull).step, &handlerA);
    EXPECT_TRUE(trap.handling());
    EXPECT_EQ(trap.failure().place, "writeItems #1");
}

TEST(ErrorTrap, FailureWhileHandlingGoesToTheReport) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    trap.dispatch(kDiskFull);
    // A handler that fails must not be entered again, and the newer failure replaces the recorded
    // one.
    EXPECT_EQ(trap.dispatch(kNotFound).step, &report);
    EXPECT_EQ(trap.failure().kind, ErrorKind::FileNotFound);
}

TEST(ErrorTrap, ResumeEndsHandlingAndKeepsTheHandler) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    trap.dispatch(kDiskFull);
    EXPECT_EQ(trap.resumeAt({resumed}).step, &resumed);
    EXPECT_FALSE(trap.handling());
    EXPECT_TRUE(trap.armed());
    EXPECT_EQ(trap.dispatch(kNotFound).step, &handlerA);
}

TEST(ErrorTrap, ArmingWhileHandlingDoesNotEndTheHandling) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    trap.dispatch(kDiskFull);
    // The new handler is stored at once but takes no failure until resumeAt has ended the
    // handling.
    trap.armHandler({handlerB});
    EXPECT_TRUE(trap.handling());
    EXPECT_EQ(trap.dispatch(kNotFound).step, &report);
    trap.resumeAt({resumed});
    EXPECT_EQ(trap.dispatch(kNotFound).step, &handlerB);
}

TEST(ErrorTrap, DisarmOutsideHandlingRemovesTheHandler) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    EXPECT_NO_THROW(trap.disarmHandler());
    EXPECT_FALSE(trap.armed());
    EXPECT_EQ(trap.dispatch(kDiskFull).step, &report);
}

TEST(ErrorTrap, DisarmWhileHandlingThrowsTheHandledFailureWhichEndsInTheReport) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    trap.dispatch(kDiskFull);
    try {
        // Disarming during handling throws the recorded failure again; passing it back to dispatch
        // must reach the report and not handlerA.
        trap.disarmHandler();
        FAIL() << "disarming while handling must throw";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind, ErrorKind::DiskFull);
        EXPECT_EQ(trap.dispatch(e).step, &report);
        EXPECT_EQ(trap.failure().kind, ErrorKind::DiskFull);
    }
}

TEST(ErrorTrap, ClearTrapRemovesHandlerAndHandling) {
    ErrorTrap trap{{report}};
    trap.armHandler({handlerA});
    trap.dispatch(kDiskFull);
    trap.clearTrap();
    EXPECT_FALSE(trap.armed());
    EXPECT_FALSE(trap.handling());
    EXPECT_EQ(trap.dispatch(kNotFound).step, &report);
    // Since clearTrap ended the handling too, a newly armed handler takes the next failure without
    // any resumeAt.
    trap.armHandler({handlerB});
    EXPECT_EQ(trap.dispatch(kNotFound).step, &handlerB);
}

}  // namespace
}  // namespace questioneer
