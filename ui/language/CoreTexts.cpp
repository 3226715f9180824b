#include "ui/language/CoreTexts.h"

#include <QCoreApplication>

namespace kestrovan {

// The texts keep the translation contexts of the rules that ask for them.

QString DurationCaption(DurationBar bar, std::int32_t milliseconds) {
    const char* const word = bar == DurationBar::ScrollBar1
                                 ? QT_TRANSLATE_NOOP("kestrovan::ExerciseCore", "показ  ")
                                 : QT_TRANSLATE_NOOP("kestrovan::ExerciseCore", "скрыть  ");
    return QCoreApplication::translate("kestrovan::ExerciseCore", word) +
           QString::number(milliseconds);
}

QString SoundButtonCaption(SoundAction next) {
    const char* const text = next == SoundAction::Play
                                 ? QT_TRANSLATE_NOOP("kestrovan::SoundLoop", "звук играть")
                                 : QT_TRANSLATE_NOOP("kestrovan::SoundLoop", "звук стоп");
    return QCoreApplication::translate("kestrovan::SoundLoop", text);
}

}  // namespace kestrovan
