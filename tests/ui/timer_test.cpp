// The interval timer's rules: same value keeps the countdown, a new value restarts it, ticks come
// through the event loop, and a refused system timer fails after the value is stored.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "ui/vcl/Timer.h"

namespace kestrovan {
namespace {

// Each test gets a fresh timer, disabled at interval 1000, whose handler only counts ticks. The
// handler also matters to the rules tested here, since a timer without one starts no countdown.
class TimerTest : public ::testing::Test {
  protected:
    TimerTest() {
        timer.OnTimer = [this] { ++ticks; };
    }
    TTimer timer{nullptr, 1000};
    int ticks = 0;
};

TEST_F(TimerTest, StartsDisabledWithItsInterval) {
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.CountdownRunning());
}

TEST_F(TimerTest, AssigningTheCurrentValueKeepsTheCountdown) {
    timer.SetEnabled(true);
    ASSERT_TRUE(timer.CountdownRunning());
    // The number of starts is compared because a restarted countdown would also report itself as
    // running.
    const auto started = timer.CountdownsStarted();
    timer.SetEnabled(true);
    timer.SetInterval(1000);
    EXPECT_EQ(timer.CountdownsStarted(), started);
}

TEST_F(TimerTest, ANewIntervalRestartsAnEnabledTimerOnly) {
    timer.SetInterval(500);  // disabled: stored, nothing starts
    EXPECT_FALSE(timer.CountdownRunning());
    EXPECT_EQ(timer.CountdownsStarted(), 0u);
    timer.SetEnabled(true);
    EXPECT_EQ(timer.CountdownsStarted(), 1u);
    timer.SetInterval(700);
    EXPECT_EQ(timer.CountdownsStarted(), 2u);
    EXPECT_TRUE(timer.CountdownRunning());
}

TEST_F(TimerTest, DisableThenEnableRestarts) {
    timer.SetEnabled(true);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.CountdownRunning());
    timer.SetEnabled(true);
    // The first enable makes 1 and the second 2; disabling adds nothing.
    EXPECT_EQ(timer.CountdownsStarted(), 2u);
}

TEST_F(TimerTest, ZeroIntervalOrNoHandlerRunsNothing) {
    timer.SetInterval(0);
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.CountdownRunning());
    // A non-zero interval, so the absent handler alone keeps the countdown from starting.
    TTimer silent(nullptr, 100);
    silent.SetEnabled(true);
    EXPECT_FALSE(silent.CountdownRunning());
}

TEST_F(TimerTest, TicksArriveThroughTheEventLoopUntilDisabled) {
    timer.SetInterval(10);
    timer.SetEnabled(true);
    EXPECT_EQ(ticks, 0);  // nothing before the loop runs
    // qWaitFor runs the event loop and returns at the third tick; 5000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    timer.SetEnabled(false);
    const int seen = ticks;
    // Five intervals of 10, long enough for a countdown still running to show itself.
    QTest::qWait(50);
    EXPECT_EQ(ticks, seen);
}

TEST_F(TimerTest, RefusedSystemTimerFailsAfterStoringTheValue) {
    // A source returning 0 stands for a refusal. It is static, so it must be put back before other
    // timers start; EXPECT_THROW lets the test reach that line even on failure.
    TTimer::SetSystemTimerSource([](QObject&, int) { return 0; });
    EXPECT_THROW(timer.SetEnabled(true), std::exception);
    TTimer::SetSystemTimerSource(nullptr);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.CountdownRunning());
    timer.SetEnabled(false);  // clears the flag as always
    EXPECT_FALSE(timer.Enabled());
}

TEST_F(TimerTest, AFailingHandlerReachesTheErrorBoxAndTheTimerGoesOn) {
    test::ErrorRecorder errors;
    timer.OnTimer = [this] {
        // Counted before the throw, so the wait below sees failing ticks too.
        ++ticks;
        throw std::runtime_error("handler failed");
    };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
    timer.SetEnabled(false);
    // ASSERT ends the test here if too few messages came, before first() reads the list.
    ASSERT_GE(errors.Messages().size(), 2);
    EXPECT_EQ(errors.Messages().first(), QStringLiteral("handler failed"));
}

}  // namespace
}  // namespace kestrovan
