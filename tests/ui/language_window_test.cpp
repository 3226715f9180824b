// Which language the program speaks, Qt's own texts in the user's language, the English
// window and guide, and every caption fitting its control in both languages.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/ui/LanguageScope.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/instruction/Contacts.h"
#include "ui/instruction/Unit2.h"
#include "ui/language/CoreTexts.h"
#include "ui/language/Language.h"
#include "ui/picture/OpenPicture.h"

namespace kestrovan {
namespace {

using test::kEnglishSystem;
using test::kRussianSystem;
using test::LanguageScope;

// The order of the names is kept and matters: the tests below treat the list as the user's
// languages from most to least wanted. An empty brace list gives an empty list, which is a case of
// its own.
QStringList Languages(std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* name : names) {
        list << QString::fromLatin1(name);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Which language

TEST(UiLanguage, RussianUnderTheCLocaleOrWhenRussianComesBeforeEnglishElseEnglish) {
    // Whichever of Russian and English is met first decides, and other languages are passed over:
    // "de-DE, ru, en" meets ru first and gives Russian, "de, en, ru" gives English. A list with
    // neither gives English, while C, POSIX and an empty list give Russian. Region and script
    // parts such as ru-Cyrl-RU do not change the outcome.
    const std::vector<std::pair<QStringList, UiLanguage>> cases{
        {Languages({"C"}), UiLanguage::Russian},
        {Languages({"POSIX"}), UiLanguage::Russian},
        {Languages({}), UiLanguage::Russian},
        {Languages({"ru-RU", "ru-Cyrl-RU", "ru"}), UiLanguage::Russian},
        {Languages({"de-DE", "ru", "en"}), UiLanguage::Russian},
        {Languages({"uk", "ru-UA", "en-GB"}), UiLanguage::Russian},
        {Languages({"en-US", "en"}), UiLanguage::English},
        {Languages({"en-GB", "ru-RU"}), UiLanguage::English},
        {Languages({"de", "en", "ru"}), UiLanguage::English},
        {Languages({"de-DE", "de-Latn-DE", "de"}), UiLanguage::English},
        {Languages({"fr-FR"}), UiLanguage::English},
    };
    for (const auto& [languages, expected] : cases) {
        // The rows have no names, so the joined list tells which one failed.
        EXPECT_EQ(ChooseUiLanguage(languages), expected) << languages.join(',').toStdString();
    }
}

// The program's texts follow the choice; Qt's own follow the first UI language Qt has a
// translation for, and stay Qt's English under the C locale or when English comes first.
TEST(UiLanguage, SetUpInstallsTheProgramsAndQtsTranslations) {
    struct Case {
        QStringList languages;
        const char* stopCycle;  // the program's text
        const char* qtFile;     // Qt's translation, "" for none
        const char* lookIn;     // Qt's text in its file dialog
    };
    // The rows keep the two choices apart. With "de, ru, en" the program speaks Russian, because
    // it knows no German, while Qt's dialogs speak German. With "en, ru" Qt loads nothing,
    // although it has a Russian file: English comes first and needs no translation.
    const std::vector<Case> cases{
        {Languages({"C"}), "стоп цикл", "", "Look in:"},
        {kRussianSystem, "стоп цикл", "qtbase_ru.qm", "Перейти к:"},
        {kEnglishSystem, "stop cycle", "", "Look in:"},
        {Languages({"de-DE", "de"}), "stop cycle", "qtbase_de.qm", "Suchen in:"},
        {Languages({"de", "ru", "en"}), "стоп цикл", "qtbase_de.qm", "Suchen in:"},
        {Languages({"en", "ru"}), "stop cycle", "", "Look in:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages.join(',').toStdString());
        // Has to be a named variable: it holds the row's languages until the end of the loop body,
        // and is undone before the next row sets up its own.
        const LanguageScope language(c.languages);
        // The Russian text is itself the lookup key. With no translation installed translate()
        // hands the key back, so the Russian rows expect the same words that were asked for.
        EXPECT_EQ(QCoreApplication::translate("kestrovan::TForm1", "стоп цикл"),
                  QString::fromUtf8(c.stopCycle));
        // Only the file name is compared, since the folder depends on where Qt is installed. An
        // empty path has an empty file name, which matches the rows that expect no translation.
        EXPECT_EQ(QFileInfo(QtTranslationFile()).fileName(), QString::fromLatin1(c.qtFile));
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"),
                  QString::fromUtf8(c.lookIn));
    }
    // Checked after the last scope has ended: a language left behind here would leak into the
    // tests that run later in the same process.
    EXPECT_EQ(CurrentUiLanguage(), UiLanguage::Russian) << "the scope puts the C locale back";
    EXPECT_TRUE(QtTranslationFile().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The main window in both languages

struct Caption {
    // Both are UTF-8 literals, so they need fromUtf8 (as Text() below does), not fromLatin1.
    const char* russian;
    const char* english;
    const char* In(UiLanguage language) const {
        return language == UiLanguage::English ? english : russian;
    }
};

// Runs each test body once per language. The fixture is built before the body and destroyed after
// it, so the translation is in force before a window words its captions and stays until the body's
// windows are gone.
class BothLanguagesTest : public ::testing::TestWithParam<UiLanguage> {
  protected:
    // Russian is reached through the C locale, not through a Russian system: that gives the
    // program's Russian texts but leaves Qt's own in English. A test that needs Qt's Russian texts
    // has to use kRussianSystem, as the picture dialog's fixture does.
    BothLanguagesTest()
        : language_(GetParam() == UiLanguage::English ? kEnglishSystem : Languages({"C"})) {}

    UiLanguage Language() const { return GetParam(); }
    QString Text(const Caption& caption) const { return QString::fromUtf8(caption.In(Language())); }

  private:
    LanguageScope language_;
};

// Becomes the last part of the test's name. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ between parameters.
std::string LanguageName(const ::testing::TestParamInfo<UiLanguage>& info) {
    return info.param == UiLanguage::English ? "English" : "Russian";
}

using WindowTextsTest = BothLanguagesTest;

TEST_P(WindowTextsTest, CaptionsLabelsAndHintsSpeakTheLanguage) {
    // Lives through the whole test, so the last check covers the building of the window as well as
    // the preset and sound clicks.
    test::ErrorRecorder errors;
    PictureLibrary pictures;
    // Declared after the picture library, so it is destroyed before the library it was given.
    TForm1 form(pictures);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kestrovan 1.23   ( Brightfold )"));
    // Blanks count in these tables: " blink" and " white " are compared exactly, including the
    // spaces at their ends.
    const std::vector<std::pair<QAbstractButton*, Caption>> buttons{
        {form.BitBtn1, {"инструкция", "instructions"}},
        {form.BitBtn2, {"открыть фото", "open photo"}},
        {form.BitBtn3, {"цикл вкл", "cycle on"}},
        {form.BitBtn4, {"стоп цикл", "stop cycle"}},
        {form.BitBtn5, {"пробелом ручное", "manual (Space)"}},
        {form.BitBtn6, {"звук играть", "play sound"}},
        {form.Button1, {"видеть", "show"}},
        {form.Button2, {"не видеть", "hide"}},
        {form.RadioButton7, {"7", "7"}},
    };
    for (const auto& [button, caption] : buttons) {
        EXPECT_EQ(button->text(), Text(caption));
    }
    const std::vector<std::pair<QLabel*, Caption>> labels{
        {form.Label1, {"показать", "show"}},
        {form.Label2, {"скрыть", "hide"}},
        {form.Label3, {" фон менять", " blink"}},
        {form.Label4, {" белый ", " white "}},
    };
    for (const auto& [label, caption] : labels) {
        EXPECT_EQ(label->text(), Text(caption));
    }
    const std::vector<std::pair<QWidget*, Caption>> hints{
        {form.Image1, {"можно открыть другую картинку.", "you can open another picture."}},
        {form.ScrollBar1, {"длительность показа картинки", "how long the picture is shown"}},
        {form.ScrollBar2, {"длительность скрытия картинки", "how long the picture is hidden"}},
        {form.ScrollBar3,
         {"перемещение картинки - горизонтально", "moving the picture - horizontally"}},
        {form.ScrollBar4, {"перемещение картинки по вертикали", "moving the picture vertically"}},
        {form.CheckBox1,
         {"белый или чёрный фон (белый иногда лучше)",
          "white or black background (white is sometimes better)"}},
        {form.CheckBox2, {"мигание фона (белый, черный)", "background blinking (white, black)"}},
        {form.RadioButton1, {"режим показа", "timing preset"}},
        {form.RadioButton8, {"режим показа", "timing preset"}},
    };
    for (const auto& [control, hint] : hints) {
        EXPECT_EQ(control->toolTip(), Text(hint));
    }

    // What the rules write later: the duration labels and the sound button.
    form.RadioButton5->click();
    // The fifth preset sets both durations to 15000. The words are rewritten together with the
    // number, so a label that lost its translation on the first change would show up here and not
    // in the table above. The two blanks before the number belong to the translated text.
    EXPECT_EQ(form.Label1->text(), Text({"показ  ", "show  "}) + QStringLiteral("15000"));
    EXPECT_EQ(form.Label2->text(), Text({"скрыть  ", "hide  "}) + QStringLiteral("15000"));
    // The first call offers to stop the sound, the second brings back the caption the window
    // started with.
    form.BitBtn6Click();
    EXPECT_EQ(form.BitBtn6->text(), Text({"звук стоп", "stop sound"}));
    form.BitBtn6Click();
    EXPECT_EQ(form.BitBtn6->text(), Text({"звук играть", "play sound"}));
    EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_P(WindowTextsTest, InstructionWindowLabelsAndGuideSpeakTheLanguage) {
    TForm2 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("instruction"));
    EXPECT_EQ(form.Label1->text(), Text({"мой сайт  ", "my site  "}));
    EXPECT_EQ(form.Label3->text(), Text({"почта", "mail"}));
    EXPECT_EQ(form.Label2->text(), QString::fromUtf8(contacts::kSite));
    EXPECT_EQ(form.Label4->text(), QString::fromUtf8(contacts::kMail));
    // Each language has its own guide among the resources; the window must show the one for the
    // language in force, whole.
    const QString guide = Language() == UiLanguage::English
                              ? QStringLiteral(":/assets/instruction_en.txt")
                              : QStringLiteral(":/assets/instruction.txt");
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The memo holds the text without the file's last line break, so one is added before
    // comparing. The file is opened without text conversion, so its bytes are compared as they are
    // stored.
    EXPECT_EQ(form.Memo1->toPlainText() + QLatin1Char('\n'), QString::fromUtf8(file.readAll()));
}

// The captions the rules ask for, worded from what they are made of.
TEST_P(WindowTextsTest, RulesCaptionsAreWordedInTheLanguage) {
    // No window is made here: the words come from the translation the fixture has installed, and
    // the number follows them unformatted, without a thousands separator even at 60000.
    EXPECT_EQ(DurationCaption(DurationBar::ScrollBar1, 50), Text({"показ  50", "show  50"}));
    EXPECT_EQ(DurationCaption(DurationBar::ScrollBar2, 60000),
              Text({"скрыть  60000", "hide  60000"}));
    EXPECT_EQ(SoundButtonCaption(SoundAction::Play), Text({"звук играть", "play sound"}));
    EXPECT_EQ(SoundButtonCaption(SoundAction::Stop), Text({"звук стоп", "stop sound"}));
}

// WindowTextsTest and CaptionFitTest are two names for one fixture class, but GoogleTest treats
// each name as a suite of its own. Each needs its own instantiation, or its tests have no
// parameters to run with.
INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowTextsTest,
                         ::testing::Values(UiLanguage::Russian, UiLanguage::English), LanguageName);

// ---------------------------------------------------------------------------------------------
// The English guide

QStringList GuideLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // A text that ends in a line break splits into one empty piece too many: "a\nb\n" gives "a",
    // "b" and "". Only that one piece is dropped, so a blank line before the end of the guide
    // still counts as a line.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The same outline as the Russian guide: the addresses, the title, what it is for, the guide to
// the program with the warning about flashing where it speaks of the presets and the dialog's
// boxes named as the English dialog names them, the exercises without the program, the other
// site once, and a closing wish.
TEST(EnglishGuide, FollowsTheOutlineWarnsOfFlashingAndNamesTheBoxes) {
    // Must stand before InstructionText() is called, which picks the guide by the language in
    // force.
    const LanguageScope language(kEnglishSystem);
    const QString text = TForm2::InstructionText();
    const QStringList lines = GuideLines(text);
    // An ASSERT, because the checks below index the first five lines and read the last one.
    ASSERT_GE(lines.size(), 40);
    EXPECT_EQ(lines[0], QString::fromUtf8(contacts::kSite));
    EXPECT_EQ(lines[1], QString::fromUtf8(contacts::kMail));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Kestrovan"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].isEmpty());
    for (int i = 0; i < lines.size(); ++i) {
        // The length is counted in characters, and i + 1 gives the line number as an editor shows
        // it.
        EXPECT_LE(lines[i].size(), 80) << "line " << i + 1;
        EXPECT_FALSE(lines[i].endsWith(QLatin1Char(' '))) << "line " << i + 1;
    }
    // These searches are case-sensitive and tied to exact phrases, so rewording the guide means
    // changing them here too.
    EXPECT_TRUE(text.contains(QStringLiteral("afterimage")));
    EXPECT_TRUE(text.contains(QStringLiteral("lucid dream")));
    EXPECT_TRUE(text.contains(QStringLiteral("Press Space")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exercises without the program")));

    const qsizetype presets = text.indexOf(QStringLiteral("eight ready-made settings"));
    const qsizetype warning = text.indexOf(QStringLiteral("epilepsy"));
    // indexOf gives -1 for a missing phrase. Both ASSERTs stop the test before the two positions
    // are used to cut out the text between them.
    ASSERT_GE(presets, 0);
    ASSERT_GE(warning, 0) << "no warning about flashing";
    EXPECT_GT(warning, presets);
    // Fewer than 12 line breaks between the two phrases: the warning may start at most 11 lines
    // below the one that names the presets.
    EXPECT_LT(text.mid(presets, warning - presets).count(QLatin1Char('\n')), 12);
    EXPECT_TRUE(text.contains(QStringLiteral("ten times a second")));
    // Taken from the translation and not typed in, so the guide and the button cannot drift apart:
    // if the caption changes, the guide must quote the new one.
    const QString stop = QCoreApplication::translate("kestrovan::TForm1", "стоп цикл");
    // Also proves that the quoted caption is there, since a missing one gives -1. indexOf finds
    // the first mention, so the button must not be quoted before the warning.
    EXPECT_GT(text.indexOf(QLatin1Char('"') + stop + QLatin1Char('"')), warning);

    const qsizetype editor = text.indexOf(QStringLiteral("image editor"));
    ASSERT_GE(editor, 0);
    for (const char* box : {"инвертировать цвета", "уменьшить до окна"}) {
        const QString caption = QCoreApplication::translate("kestrovan::PictureDialog", box);
        // The quotation marks are part of the search, so the same words in running text do not
        // count as naming the box.
        const qsizetype at = text.indexOf(QLatin1Char('"') + caption + QLatin1Char('"'));
        // This check is the one that catches a missing name: at would be -1, and the distance
        // check after it would still pass.
        EXPECT_GE(at, editor) << caption.toStdString();
        EXPECT_LT(at - editor, 400) << caption.toStdString() << " is far from the image editor";
    }

    EXPECT_EQ(text.count(QString::fromUtf8(contacts::kPracticeSite)), 1);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("success"))) << lines.last().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Every caption fits its control

// The width a control has for its caption, as the style lays the caption out, and where in it
// the caption goes.
struct CaptionRoom {
    int width;
    Qt::Alignment alignment;
};

// Takes a label or one of the button kinds. The radio and check box branches must come before the
// last return, which lays out whatever button is left as a push button.
CaptionRoom RoomOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A label's room excludes its frame and margins, and its text goes where the label's own
        // alignment puts it.
        return {label->contentsRect().width(), label->alignment()};
    }
    auto* button = qobject_cast<QAbstractButton*>(control);
    QStyleOptionButton option;
    // initFrom copies the widget's rectangle, state, palette and font metrics but not its caption,
    // so the text is set separately.
    option.initFrom(button);
    option.text = button->text();
    if (qobject_cast<QRadioButton*>(control) != nullptr) {
        return {button->style()
                    ->subElementRect(QStyle::SE_RadioButtonContents, &option, button)
                    .width(),
                Qt::AlignLeft};
    }
    if (qobject_cast<QCheckBox*>(control) != nullptr) {
        return {
            button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width(),
            Qt::AlignLeft};
    }
    return {button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width(),
            Qt::AlignHCenter};
}

// Whether every pixel the caption inks, drawn in the control's font and laid out in its room as
// the control lays it out, lies inside the room: a blank may stick out, a letter may not.
::testing::AssertionResult CaptionFits(QWidget* control, const QString& caption) {
    const CaptionRoom room = RoomOf(control);
    constexpr int kMargin = 40;  // room for ink that sticks out on either side
    // The canvas is the room with 40 columns on either side. A room 75 wide gets a canvas of 155,
    // and the room lies in columns 40 to 114.
    QImage canvas(room.width + 2 * kMargin, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Cleared to transparent, any pixel with some alpha later
    // on is ink.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setFont(control->font());
    painter.setPen(Qt::black);
    // TextDontClip is what makes the test work: clipped text would end at the room's edge and seem
    // to fit. The rectangle starts at kMargin, so ink sticking out on the left lands in the
    // columns before it.
    painter.drawText(QRectF(kMargin, 0, room.width, canvas.height()),
                     static_cast<int>(room.alignment | Qt::AlignVCenter | Qt::TextDontClip),
                     caption);
    painter.end();
    // These starting values let a caption with no ink pass: first ends up beyond the room and last
    // below zero, and neither counts as sticking out.
    int first = canvas.width();
    int last = -1;
    for (int x = 0; x < canvas.width(); ++x) {
        for (int y = 0; y < canvas.height(); ++y) {
            // Faint edge pixels from smoothed letters count as ink too.
            if (qAlpha(canvas.pixel(x, y)) != 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    // Turns canvas columns into room columns. In a room of 75, ink from canvas column 38 to 120
    // becomes -2 to 80 and sticks out on both sides.
    first -= kMargin;
    last -= kMargin;
    if (first >= 0 && last < room.width) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << caption.toStdString() << "\" inks columns " << first << " to " << last
           << " of a room of " << room.width << " pixels";
}

using CaptionFitTest = BothLanguagesTest;

TEST_P(CaptionFitTest, EveryCaptionOfTheMainWindowFitsItsControl) {
    PictureLibrary pictures;
    TForm1 form(pictures);
    form.show();
    std::vector<std::pair<QWidget*, QString>> captions;
    // Finds the buttons at any depth, hidden ones included, so a new button with a caption is
    // checked without being listed here.
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty()) {
            captions.emplace_back(button, button->text());
        }
    }
    captions.emplace_back(form.BitBtn6,
                          SoundButtonCaption(SoundAction::Stop));  // its other caption
    // The two duration labels are not added: they grow with their text, so what matters for them
    // is where they end, which is checked last.
    captions.emplace_back(form.Label3, form.Label3->text());
    captions.emplace_back(form.Label4, form.Label4->text());
    for (const auto& [control, caption] : captions) {
        EXPECT_TRUE(CaptionFits(control, caption));
    }
    // The duration labels grow with their numbers: at the longest they still end before the
    // manual button and the strip's right edge.
    form.RadioButton8->click();
    // Five digits make the longest caption. The position is set directly, so the check does not
    // rest on what the preset chose.
    form.ScrollBar1->SetPosition(60000);
    form.ScrollBar2->SetPosition(60000);
    // right() is the last column, x + width - 1. A label that starts at 216 may be 73 pixels wide
    // before it goes past the manual button's 288.
    EXPECT_LE(form.Label1->geometry().right(), form.BitBtn5->x())
        << form.Label1->text().toStdString();
    EXPECT_LE(form.Label2->geometry().right(), form.Panel1->width());
}

TEST_P(CaptionFitTest, TheInstructionWindowsLabelsFitTheirPlaces) {
    TForm2 form;
    // A label grows past its designed place rather than cut its text, but never onto the
    // address beside it.
    for (const auto& [label, link] :
         {std::pair{form.Label1, form.Label2}, std::pair{form.Label3, form.Label4}}) {
        // The label grows with its text, so a long text alone would still pass this check; the
        // next one catches a label that has grown into the address.
        EXPECT_TRUE(CaptionFits(label, label->text()));
        EXPECT_LT(label->geometry().right(), link->x()) << label->text().toStdString();
    }
}

// The picture dialog at its default size, with Qt's own texts in the UI language: the sidebar's
// "Computer" and the list's "Date Modified" column with the dates under it show whole, and so
// do the dialog's own boxes.
class PictureDialogFitTest : public ::testing::TestWithParam<UiLanguage> {
  protected:
    // Russian needs the Russian system here, not the C locale, because the sidebar and column
    // names are Qt's own texts.
    PictureDialogFitTest()
        : language_(GetParam() == UiLanguage::English ? kEnglishSystem : kRussianSystem) {
        // Qt's file dialog restores its column widths and sidebar from the user's settings:
        // these tests start from a sidebar left narrow in an earlier run.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        // Opened after setPath, which only affects settings objects made later. QtProject is where
        // Qt's file dialog keeps its state, so from here on it reads the temporary folder and not
        // the user's own settings.
        QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
        // "file:" is the sidebar's entry for the computer. It stands first because InspectDialog
        // takes row 0 for it.
        qt.setValue(
            QStringLiteral("FileDialog/shortcuts"),
            QStringList{QStringLiteral("file:"), QUrl::fromLocalFile(QDir::homePath()).toString()});
        qt.setValue(QStringLiteral("FileDialog/sidebarWidth"), 50);
        // A desktop font larger than the offscreen platform's, as on many desktops.
        QFont font = QApplication::font();
        font.setPixelSize(15);
        QApplication::setFont(font);
    }
    ~PictureDialogFitTest() override { QApplication::setFont(font_); }

  private:
    LanguageScope language_;
    QTemporaryDir settings_;
    // Taken before the constructor's body enlarges the application font, so the destructor can put
    // the original one back.
    QFont font_ = QApplication::font();
};

// Checks the open dialog, shown in its detailed view as a user may switch it.
void InspectDialog(QFileDialog& open, const QString& folder, bool russian) {
    open.setViewMode(QFileDialog::Detail);
    open.setDirectory(folder);
    // These are the names Qt gives the parts of its own file dialog. A desktop's native dialog has
    // no such children, and the ASSERTs below would stop the test.
    auto* list = open.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* sidebar = open.findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(list->isVisible()) << "the dialog shows its detailed list";
    // The folder is read in the background. Until a row has arrived there is no date to measure,
    // and the width check would mean nothing.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }, 5000));
    QCoreApplication::processEvents();

    QHeaderView* header = list->header();
    // The file model's columns are name, size, type and date, counted from 0.
    constexpr int kDate = 3;
    const QString heading = header->model()->headerData(kDate, Qt::Horizontal).toString();
    EXPECT_EQ(heading,
              russian ? QStringLiteral("Дата изменения") : QStringLiteral("Date Modified"));
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int date = header->sectionSize(kDate);
    EXPECT_GE(date, header->fontMetrics().horizontalAdvance(heading) + 2 * margin);
    // Called through the base class because QTreeView makes sizeHintForColumn protected, while it
    // is public in QAbstractItemView.
    const QAbstractItemView& view = *list;
    EXPECT_GE(date, view.sizeHintForColumn(kDate)) << "the dates are cut off";
    EXPECT_LE(header->sectionViewportPosition(kDate) + date, list->viewport()->width())
        << "the column runs past the list";
    // Together with the check above it keeps the column inside the visible part: a list scrolled
    // to the right would give a negative start.
    EXPECT_GE(header->sectionViewportPosition(kDate), 0);

    const QModelIndex computer = sidebar->model()->index(0, 0);
    EXPECT_EQ(computer.data().toString(),
              russian ? QStringLiteral("Компьютер") : QStringLiteral("Computer"));
    // The delegate measures an entry only from what the option tells it, so the option gets the
    // sidebar's own font and icon size. With the defaults the wanted width could come out too
    // small.
    QStyleOptionViewItem item;
    item.initFrom(sidebar);
    item.font = sidebar->font();
    item.decorationSize = sidebar->iconSize();
    item.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const int wanted = sidebar->itemDelegate()->sizeHint(item, computer).width();
    EXPECT_LE(wanted, sidebar->viewport()->width()) << "the entry is cut off";

    for (QCheckBox* box : open.findChildren<QCheckBox*>()) {
        if (box->isVisible()) {
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
        }
    }
}

TEST_P(PictureDialogFitTest, ComputerAndDateModifiedShowWholeAtTheDefaultSize) {
    const bool russian = GetParam() == UiLanguage::Russian;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // An empty file is enough: the list needs only a name and a date to show, and the picture is
    // never opened.
    QFile picture(folder.filePath(QStringLiteral("picture.jpg")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    PictureLibrary pictures;
    std::unique_ptr<PictureDialog> dialog = CreateFilePictureDialog(nullptr, pictures);
    bool inspected = false;
    // Has to be queued before Execute(), which does not return while the dialog is open. The timer
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(open, nullptr);
        InspectDialog(*open, folder.path(), russian);
        inspected = true;
        // Without this the dialog would stay open and Execute() would not return. Rejecting it is
        // also why no result is expected below.
        open->reject();
    });
    PictureChoice choice;
    EXPECT_FALSE(dialog->Execute(choice).has_value());
    // Fails if the timer found no file dialog, so the test cannot pass without having looked at
    // one.
    EXPECT_TRUE(inspected);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, PictureDialogFitTest,
                         ::testing::Values(UiLanguage::Russian, UiLanguage::English), LanguageName);

INSTANTIATE_TEST_SUITE_P(BothLanguages, CaptionFitTest,
                         ::testing::Values(UiLanguage::Russian, UiLanguage::English), LanguageName);

}  // namespace
}  // namespace kestrovan
