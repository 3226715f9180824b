#pragma once

#include <QString>

#include <cstdint>

#include "core/ExerciseWindow.h"
#include "core/SoundLoop.h"

namespace kestrovan {

// The captions the exercise and sound rules ask the window for, worded in the UI language.

// The label under a duration bar: "показ  N" or "скрыть  N", N the duration in milliseconds.
QString DurationCaption(DurationBar bar, std::int32_t milliseconds);

// The sound button: what a click will do, "звук играть" or "звук стоп".
QString SoundButtonCaption(SoundAction next);

}  // namespace kestrovan
