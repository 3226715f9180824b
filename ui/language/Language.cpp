#include "ui/language/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace kestrovan {
namespace {

// The English translation of the program's texts, built from translations/kestrovan_en.ts
// into the program's resources.
const QString kProgramTranslation = QStringLiteral(":/i18n/kestrovan_en.qm");

// The translators the last set-up installed; the application object owns them.
QPointer<QTranslator> programTranslator;
QPointer<QTranslator> qtTranslator;
UiLanguage currentLanguage = UiLanguage::Russian;

// The C/POSIX locale: no language chosen at all. An unknown name is not taken for it.
bool IsCLocale(const QString& name) {
    return name == QLatin1String("C") || name == QLatin1String("POSIX");
}

void Uninstall(QPointer<QTranslator>& translator) {
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Qt's own texts in the first UI language Qt has a translation for. Qt speaks English by
// itself, so an English entry ends the search; under the C locale nothing is loaded.
void InstallQtTranslation(const QStringList& uiLanguages) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& name : uiLanguages) {
        const QLocale locale(name);
        if (IsCLocale(name) || locale.language() == QLocale::English) {
            return;
        }
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            qtTranslator = translator.release();
            qtTranslator->setParent(QCoreApplication::instance());
            QCoreApplication::installTranslator(qtTranslator);
            return;
        }
    }
}

void InstallProgramTranslation(UiLanguage language) {
    if (language != UiLanguage::English) {
        return;  // the texts are written in Russian
    }
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(kProgramTranslation)) {
        programTranslator = translator.release();
        programTranslator->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(programTranslator);
    }
}

}  // namespace

UiLanguage ChooseUiLanguage(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        if (IsCLocale(name)) {
            return UiLanguage::Russian;
        }
        switch (QLocale(name).language()) {
            case QLocale::Russian:
                return UiLanguage::Russian;
            case QLocale::English:
                return UiLanguage::English;
            default:
                break;
        }
    }
    // An empty list names no language at all, as the C locale does: the texts stay as written.
    return uiLanguages.isEmpty() ? UiLanguage::Russian : UiLanguage::English;
}

void SetUpLanguage(const QStringList& uiLanguages) {
    Uninstall(programTranslator);
    Uninstall(qtTranslator);
    currentLanguage = ChooseUiLanguage(uiLanguages);
    InstallProgramTranslation(currentLanguage);
    InstallQtTranslation(uiLanguages);
}

void SetUpLanguage() {
    SetUpLanguage(QLocale::system().uiLanguages());
}

UiLanguage CurrentUiLanguage() {
    return currentLanguage;
}

QString QtTranslationFile() {
    return qtTranslator != nullptr ? qtTranslator->filePath() : QString();
}

}  // namespace kestrovan
