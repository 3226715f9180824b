#pragma once

#include <QStringList>

namespace kestrovan {

// The program's own texts are written in Russian; an English translation is built in.
enum class UiLanguage { Russian, English };

// The program's language for the user's UI languages, most wanted first, as
// QLocale::uiLanguages() lists them ("ru-RU", "de", "en-US"..., or "C" under the C locale).
// Russian when Russian comes before English, and under the C/POSIX locale (the program's
// texts as they always were); English when English comes first, and for every other language,
// whose readers are served better by English than by Russian.
UiLanguage ChooseUiLanguage(const QStringList& uiLanguages);

// Installs the program's texts in the language chosen for `uiLanguages`, and Qt's own texts
// (dialogs, context menus) in the first of those languages that Qt has a translation for.
// Called once at start-up, before any window is made; calling it again replaces what an
// earlier call installed, so tests can pin a language.
void SetUpLanguage(const QStringList& uiLanguages);
// The same for the user's own UI languages (the LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// variables, as every Qt program reads them).
void SetUpLanguage();

// What the last set-up installed: Russian until one has run.
UiLanguage CurrentUiLanguage();
// The file of Qt's own translation in use; empty when Qt speaks its own English.
QString QtTranslationFile();

}  // namespace kestrovan
