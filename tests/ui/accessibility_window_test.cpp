// What a screen reader learns from Qt's accessibility interface: the main window is a window,
// every control a user can reach has a name in the UI language, and each label is tied to the
// control it stands beside.
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>

#include <utility>
#include <vector>

#include "tests/ui/LanguageScope.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/instruction/Unit2.h"

namespace kestrovan {
namespace {

using test::LanguageScope;

// A widget without an accessibility interface gives an empty name, so a comparison fails instead
// of crashing.
QString NameOf(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// The widgets that label `widget` (to AT-SPI: the widget is labelled by them).
std::vector<QObject*> LabelsOf(QWidget* widget) {
    std::vector<QObject*> labels;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return labels;
    }
    // The filter leaves out every other kind of relation. What remains is kept as it comes, so
    // comparing with a one-element vector also catches a second, unwanted label.
    for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
        (void)relation;
        labels.push_back(other->object());
    }
    return labels;
}

// The same text in both UI languages, held as UTF-8 because Name() decodes it that way.
struct Names {
    const char* russian;
    const char* english;
};

// Runs each test once per UI language. The language is set while the fixture is built, before a
// test body creates its window, and lasts until after that window is gone.
class ScreenReaderTest : public ::testing::TestWithParam<UiLanguage> {
  protected:
    // Russian is reached through the C locale, whose texts are the program's Russian.
    ScreenReaderTest()
        : language_(GetParam() == UiLanguage::English ? test::kEnglishSystem
                                                      : QStringList{QStringLiteral("C")}) {}
    QString Name(const Names& names) const {
        return QString::fromUtf8(GetParam() == UiLanguage::English ? names.english : names.russian);
    }

  private:
    LanguageScope language_;
};

// Becomes the last part of the test's name, so a failure tells which language it came from.
std::string LanguageName(const ::testing::TestParamInfo<UiLanguage>& info) {
    return info.param == UiLanguage::English ? "English" : "Russian";
}

TEST_P(ScreenReaderTest, TheMainWindowIsAWindowAndEveryReachableControlHasItsName) {
    // Declared first and so destroyed last: errors are still recorded while the window and then
    // the library go away.
    test::ErrorRecorder errors;
    PictureLibrary pictures;
    TForm1 form(pictures);
    form.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    // Compared with a fixed text and not through Name(): the title is the same in both languages.
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Kestrovan 1.23   ( Brightfold )"));

    const std::vector<std::pair<QWidget*, Names>> named{
        {form.CheckBox1, {"белый", "white"}},
        {form.CheckBox2, {"фон менять", "blink"}},
        {form.ScrollBar1, {"длительность показа", "show duration"}},
        {form.ScrollBar2, {"длительность скрытия", "hide duration"}},
        {form.ScrollBar3, {"положение по горизонтали", "horizontal position"}},
        {form.ScrollBar4, {"положение по вертикали", "vertical position"}},
        {form.BitBtn5, {"пробелом ручное", "manual (Space)"}},
        {form.RadioButton3, {"3", "3"}},
        {form.Panel1, {"панель управления", "controls"}},
    };
    for (const auto& [control, names] : named) {
        EXPECT_EQ(NameOf(control), Name(names)) << control->metaObject()->className();
    }
    // Whatever the keyboard or the mouse can reach.
    for (QWidget* control : form.findChildren<QWidget*>()) {
        // isVisible() is true only inside a shown window, so form.show() has to come first. Panel1
        // counts whatever its focus policy.
        const bool reachable = control->isVisible() &&
                               (control->focusPolicy() != Qt::NoFocus || control == form.Panel1);
        if (reachable) {
            // Trimmed, so that a name made only of blanks counts as missing.
            EXPECT_FALSE(NameOf(control).trimmed().isEmpty())
                << control->metaObject()->className() << " has no name";
        }
    }
    // The hints stay as descriptions.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.ScrollBar1);
    EXPECT_EQ(bar->text(QAccessible::Description), form.ScrollBar1->toolTip());
    EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_P(ScreenReaderTest, EachLabelIsTiedToItsControlAndStaysInert) {
    PictureLibrary pictures;
    TForm1 form(pictures);
    form.show();
    const std::vector<std::pair<QWidget*, QLabel*>> ties{
        {form.CheckBox1, form.Label4},
        {form.CheckBox2, form.Label3},
        {form.ScrollBar1, form.Label1},
        {form.ScrollBar2, form.Label2},
    };
    // The tie is checked from both ends: the control reports exactly this one label, and the label
    // has the control as its buddy.
    for (const auto& [control, label] : ties) {
        EXPECT_EQ(LabelsOf(control), std::vector<QObject*>{label}) << label->text().toStdString();
        EXPECT_EQ(label->buddy(), control);
    }
    // A click on a label still does nothing.
    const bool checked = form.CheckBox1->isChecked();
    // Label4 is tied to CheckBox1, so a click passed on to the buddy would show as a changed check
    // mark.
    QTest::mouseClick(form.Label4, Qt::LeftButton);
    EXPECT_EQ(form.CheckBox1->isChecked(), checked);
}

// The window is never shown here: names and relations are read from its hidden widgets.
TEST_P(ScreenReaderTest, TheInstructionWindowNamesItsTextAndTiesTheAddressesToTheirWords) {
    TForm2 form;
    EXPECT_EQ(NameOf(form.Memo1), Name({"текст инструкции", "instruction text"}));
    EXPECT_EQ(LabelsOf(form.Label2), std::vector<QObject*>{form.Label1});
    EXPECT_EQ(LabelsOf(form.Label4), std::vector<QObject*>{form.Label3});
    // Although another label stands for it as its word, the address is still read out as its own
    // text.
    EXPECT_EQ(NameOf(form.Label2), form.Label2->text());
}

// Two languages over three tests give six runs, with names ending in /Russian or /English.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ScreenReaderTest,
                         ::testing::Values(UiLanguage::Russian, UiLanguage::English), LanguageName);

}  // namespace
}  // namespace kestrovan
