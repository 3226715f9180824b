#include "ui/language/CoreTexts.h"

#include <QCoreApplication>

namespace kestrovan {

// The texts keep the translation contexts of the rules that ask for them.

QString DurationCaption(DurationBar bar, std::int32_t milliseconds) {
    // One text with its number in it, so that a language may put the number where it belongs.
    const char* const text = bar == DurationBar::ScrollBar1
                                 ? QT_TRANSLATE_NOOP("kestrovan::ExerciseCore", "показ  %1")
                                 : QT_TRANSLATE_NOOP("kestrovan::ExerciseCore", "скрыть  %1");
    return QCoreApplication::translate("kestrovan::ExerciseCore", text).arg(milliseconds);
}

QString SoundButtonCaption(SoundAction next) {
    const char* const text = next == SoundAction::Play
                                 ? QT_TRANSLATE_NOOP("kestrovan::SoundLoop", "звук играть")
                                 : QT_TRANSLATE_NOOP("kestrovan::SoundLoop", "звук стоп");
    return QCoreApplication::translate("kestrovan::SoundLoop", text);
}

}  // namespace kestrovan
