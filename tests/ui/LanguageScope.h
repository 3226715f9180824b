#pragma once

#include <QStringList>

#include "ui/language/Language.h"

namespace kestrovan::test {

// Pins the UI languages for the life of the object, whatever the machine's locale, and puts the
// C locale's texts back afterwards (the program's Russian, Qt's English).
class LanguageScope {
  public:
    explicit LanguageScope(const QStringList& uiLanguages) { SetUpLanguage(uiLanguages); }
    ~LanguageScope() { SetUpLanguage({QStringLiteral("C")}); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

inline const QStringList kRussianSystem{QStringLiteral("ru-RU"), QStringLiteral("ru")};
inline const QStringList kEnglishSystem{QStringLiteral("en-US"), QStringLiteral("en")};

}  // namespace kestrovan::test
