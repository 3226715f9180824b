#pragma once

#include <pthread.h>
#include <sched.h>

namespace kestrovan {

// The sound's threads work behind the window's: a thread the window's thread wakes (to open,
// settle, switch) would otherwise often take the window's core at once and hold the window up
// for a few milliseconds. Marked as batch work, it waits instead for a free core or the next
// tick, still with a full share of the CPU, which the sound's half-second of slack at the server
// easily bears. Threads it starts inherit the mark. A thread the user runs at real-time priority
// keeps it.
inline void RunBehindTheWindow() {
    int policy = SCHED_OTHER;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0 && policy == SCHED_OTHER) {
        parameters.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
    }
}

}  // namespace kestrovan
