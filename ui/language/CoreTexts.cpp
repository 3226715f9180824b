#include "ui/language/CoreTexts.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

namespace kestrovan {
namespace {

// The rules know no Qt, so their captions are translated here, by the words they are built of.
struct CorePhrase {
    const char* context;
    const char* text;
    bool numbered;  // the text is followed by a number, as "показ  15000"
};

constexpr std::array<CorePhrase, 4> kPhrases{{
    {"kestrovan::SoundLoop", QT_TRANSLATE_NOOP("kestrovan::SoundLoop", "звук играть"), false},
    {"kestrovan::SoundLoop", QT_TRANSLATE_NOOP("kestrovan::SoundLoop", "звук стоп"), false},
    {"kestrovan::ExerciseCore", QT_TRANSLATE_NOOP("kestrovan::ExerciseCore", "показ  "), true},
    {"kestrovan::ExerciseCore", QT_TRANSLATE_NOOP("kestrovan::ExerciseCore", "скрыть  "), true},
}};

bool IsNumber(const std::string& text) {
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    return text.size() > digits &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

QString CoreCaption(const std::string& caption) {
    for (const CorePhrase& phrase : kPhrases) {
        const std::string text = phrase.text;
        if (!phrase.numbered && caption == text) {
            return QCoreApplication::translate(phrase.context, phrase.text);
        }
        if (phrase.numbered && caption.starts_with(text) && IsNumber(caption.substr(text.size()))) {
            return QCoreApplication::translate(phrase.context, phrase.text) +
                   QString::fromStdString(caption.substr(text.size()));
        }
    }
    return QString::fromStdString(caption);
}

}  // namespace kestrovan
