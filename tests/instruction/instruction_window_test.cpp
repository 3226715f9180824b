// The instruction window: its text, its layout, its modal loop and its two links.
#include "ui/instruction/Contacts.h"
#include "ui/instruction/Unit2.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kestrovan {
namespace {

// ---------------------------------------------------------------------------------------------
// The guide as the program carries it

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened and an empty file both come back as an empty array, so a
        // test that depends on the content has to check for emptiness itself.
        return {};
    }
    return file.readAll();
}

QByteArray GuideBytes() {
    return ReadFileBytes(QStringLiteral(":/assets/instruction.txt"));
}

// The lines of a text whose every line, the last included, ends with a line break.
QStringList LinesOf(const QString& text) {
    // For "a\nb\n" the split gives "a", "b" and an empty piece; dropping the last leaves two
    // lines. Empty text splits into one empty piece and so ends as an empty list.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();  // what follows the final break is not a line
    }
    return lines;
}

qsizetype CharacterCount(const QString& line) {
    // Counts code points, not the UTF-16 units that size() would give: a character that needs a
    // surrogate pair takes two units but counts once against the line limit.
    return line.toUcs4().size();
}

TEST(InstructionText, IsValidUtf8EndingWithOneLineBreak) {
    const QByteArray bytes = GuideBytes();
    ASSERT_FALSE(bytes.isEmpty()) << "the guide is not among the program's resources";
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() hands back a proxy that does the work when it is turned into a QString, so the type
    // must be spelt out: with auto, hasError() would be asked before a byte was decoded.
    const QString text = decoder.decode(bytes);
    EXPECT_FALSE(decoder.hasError());
    // Checked on the raw bytes because the decoder drops a leading byte order mark by default,
    // which would leave no trace of it in the text.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte order mark";
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.endsWith("\n\n"));
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_FALSE(bytes.contains('\t'));
}

TEST(InstructionText, Has195LinesOf80CharactersAtMostWith34Empty) {
    const QStringList lines = LinesOf(QString::fromUtf8(GuideBytes()));
    ASSERT_EQ(lines.size(), 195);
    int empty = 0;
    qsizetype longest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        empty += line.isEmpty() ? 1 : 0;
        longest = std::max(longest, CharacterCount(line));
        EXPECT_LE(CharacterCount(line), 80) << "line " << i + 1;
        EXPECT_FALSE(line.endsWith(QLatin1Char(' '))) << "line " << i + 1 << " ends in a blank";
    }
    EXPECT_EQ(empty, 34);
    EXPECT_EQ(longest, 80);
}

TEST(InstructionText, OpensWithTheAuthorsAddressesAndTheTitle) {
    const QStringList lines = LinesOf(QString::fromUtf8(GuideBytes()));
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], QString::fromUtf8(contacts::kSite));
    EXPECT_EQ(lines[1], QString::fromUtf8(contacts::kMail));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Kestrovan"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_FALSE(lines[5].isEmpty());
}

TEST(InstructionText, NamesThePracticeSiteOnceAndEndsWithAWish) {
    const QString text = QString::fromUtf8(GuideBytes());
    EXPECT_EQ(text.count(QString::fromUtf8(contacts::kPracticeSite)), 1);
    const QStringList lines = LinesOf(text);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("успех"))) << lines.last().toStdString();
}

// The fast presets flash the whole window; the guide warns of it in plain words where it speaks
// of the presets, and names the dialog's two boxes where it asks for an inverted photo.
TEST(InstructionText, WarnsOfFlashingAndNamesTheDialogsBoxes) {
    const QString text = QString::fromUtf8(GuideBytes());
    const qsizetype presets = text.indexOf(QStringLiteral("восемь готовых настроек"));
    // A word stem without its ending, so the search finds the word in whatever grammatical case
    // the sentence uses.
    const qsizetype warning = text.indexOf(QStringLiteral("эпилепси"));
    ASSERT_GE(presets, 0);
    ASSERT_GE(warning, 0) << "no warning about flashing";
    EXPECT_GT(warning, presets);
    // Fewer than 12 breaks between the two places means the warning starts at most 11 lines below
    // the presets. Both positions were asserted first, since indexOf() gives -1 for a missing text
    // and the subtraction would then mean nothing.
    EXPECT_LT(text.mid(presets, warning - presets).count(QLatin1Char('\n')), 12)
        << "the warning stands apart from the presets";
    EXPECT_TRUE(text.contains(QStringLiteral("десяти раз в секунду")));

    const qsizetype editor = text.indexOf(QStringLiteral("графическом"));
    ASSERT_GE(editor, 0);
    for (const QString& caption :
         {QStringLiteral("«инвертировать цвета»"), QStringLiteral("«уменьшить до окна»")}) {
        // The first mention counts. A missing caption gives -1, which is below editor and fails
        // the first check; one that is found must start within 400 UTF-16 units, about five full
        // lines, after the editor is named.
        const qsizetype at = text.indexOf(caption);
        EXPECT_GE(at, editor) << caption.toStdString();
        EXPECT_LT(at - editor, 400) << caption.toStdString() << " is far from the image editor";
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(InstructionWindow, FrameIsAFixedWhiteWindowInItsPlace) {
    TForm2 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("instruction"));
    EXPECT_EQ(form.pos(), QPoint(192, 114));
    EXPECT_EQ(form.size(), QSize(512, 339));
    EXPECT_EQ(form.minimumSize(), QSize(512, 339));
    EXPECT_EQ(form.maximumSize(), QSize(512, 339));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(form.autoFillBackground());
    // The window has to outlive its closing: the tests keep it on the stack and open it again, and
    // a delete on close would destroy an object that is not on the heap.
    EXPECT_FALSE(form.testAttribute(Qt::WA_DeleteOnClose));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
}

struct LabelCase {
    const char* name;
    // A pointer to member lets the table be written before any window exists; form.*(c.label)
    // picks the label out of the window under test.
    QLabel* TForm2::*label;
    QRect place;
    QString text;
    int pixelSize;
    bool bold;
    QColor colour;
    bool isLink;
};

TEST(InstructionWindow, LabelsHaveTheirPlacesTextsFontsColoursAndCursors) {
    const QColor blue(0x00, 0x00, 0xFF);
    const QColor green(0x00, 0x80, 0x00);
    const QColor maroon(0x80, 0x00, 0x00);
    const LabelCase cases[] = {
        {"Label1", &TForm2::Label1, QRect(16, 10, 52, 13), QStringLiteral("мой сайт  "), 11, false,
         blue, false},
        {"Label2", &TForm2::Label2, QRect(80, 8, 153, 16), QStringLiteral("www.kestrovan.example"),
         13, true, green, true},
        {"Label3", &TForm2::Label3, QRect(288, 10, 28, 13), QStringLiteral("почта"), 11, false,
         blue, false},
        {"Label4", &TForm2::Label4, QRect(336, 8, 139, 16),
         QStringLiteral("author@kestrovan.example"), 13, true, maroon, true},
    };
    TForm2 form;
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QLabel* label = form.*(c.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget(), &form);
        // The place is kept; the width grows only as far as the text needs.
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(c.text);
        EXPECT_EQ(label->geometry(),
                  QRect(c.place.topLeft(),
                        QSize(std::max(c.place.width(), textWidth), c.place.height())));
        EXPECT_LE(label->x() + label->width(), form.width()) << "runs out of the window";
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(label->font().bold(), c.bold);
        // QFontInfo names the font really chosen after matching, whereas font().family() would
        // repeat the name asked for even if that font were absent.
        EXPECT_EQ(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans"));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(label->cursor().shape(), c.isLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

TEST(InstructionWindow, MemoHoldsTheGuideAndIsTheOnlyFocusableControl) {
    TForm2 form;
    const QPlainTextEdit* memo = form.Memo1;
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->geometry(), QRect(8, 32, 497, 305));
    EXPECT_EQ(memo->font().pixelSize(), 11);
    EXPECT_FALSE(memo->font().bold());
    EXPECT_EQ(QFontInfo(memo->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(memo->isReadOnly());

    const QString guide = QString::fromUtf8(GuideBytes());
    // The memo holds the guide without its last line break, so the break is put back for the
    // comparison. Were it kept, the editor would have an extra empty block and count 196 instead
    // of 195.
    EXPECT_EQ(memo->toPlainText() + QLatin1Char('\n'), guide);
    EXPECT_EQ(memo->document()->blockCount(), 195);
    EXPECT_EQ(memo->textCursor().position(), 0);

    for (const QWidget* child : form.findChildren<QWidget*>()) {
        // findChildren() goes down the whole tree, so it also returns the editor's own viewport
        // and scroll bars; these belong to the memo and are left out. isAncestorOf() is false for
        // the widget itself, hence the separate comparison.
        const bool insideMemo = child == memo || memo->isAncestorOf(child);
        if (!insideMemo) {
            EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
        }
    }
    EXPECT_NE(memo->focusPolicy() & Qt::TabFocus, 0);
}

// ---------------------------------------------------------------------------------------------
// Modal showing

// Runs `whileShown` inside the window's modal loop, then closes it by its close box. A watchdog
// closes it too, so a broken loop fails the test instead of hanging it.
class ModalRun {
  public:
    // Holds a reference, so the form must outlive the run; the same form may be given to several
    // runs in turn.
    explicit ModalRun(TForm2& form) : form_(form) {}

    // ShowModal() blocks, so both timers are set up before it. The zero timer fires once the loop
    // turns: it notes the state, runs the callback and closes the form, which ends the loop and
    // lets ShowModal() return. The lambdas capture locals by reference, which holds because this
    // method is still on the stack while the loop runs.
    void Open(const std::function<void()>& whileShown) {
        bool watchdogFired = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            watchdogFired = true;
            form_.close();
        });
        watchdog.start(20000);
        ranInside_ = false;
        QTimer::singleShot(0, &form_, [&] {
            ranInside_ = true;
            shownInside_ = form_.isVisible();
            modalInside_ = QApplication::activeModalWidget() == &form_;
            if (whileShown) {
                whileShown();
            }
            form_.close();
        });
        form_.ShowModal();
        EXPECT_FALSE(watchdogFired) << "the window did not close";
        EXPECT_TRUE(ranInside_) << "ShowModal returned without running an event loop";
    }

    bool ShownInside() const { return shownInside_; }
    bool ModalInside() const { return modalInside_; }

  private:
    TForm2& form_;
    bool ranInside_ = false;
    bool shownInside_ = false;
    bool modalInside_ = false;
};

// sendEvent() delivers at once and to the given widget, whether or not the platform has given it
// the focus. It does not take ownership, so events on the stack are right here.
void SendKey(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

TEST(InstructionWindow, ShowModalRunsALoopUntilClosedAndOnlyHidesTheWindow) {
    TForm2 form;
    QPointer<TForm2> alive(&form);
    ModalRun run(form);
    run.Open({});
    EXPECT_TRUE(run.ShownInside());
    EXPECT_TRUE(run.ModalInside());
    EXPECT_TRUE(alive);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Memo1->document()->blockCount(), 195);
}

TEST(InstructionWindow, MemoHasTheFocusWhenTheWindowOpens) {
    TForm2 form;
    QWidget* focused = nullptr;
    // focusWidget() of the form tells which child holds the focus within this window, so the
    // result does not depend on the platform making the window active.
    ModalRun(form).Open([&] { focused = form.focusWidget(); });
    EXPECT_EQ(focused, form.Memo1);
}

TEST(InstructionWindow, TimersKeepFiringWhileItIsOpen) {
    TForm2 form;
    int ticks = 0;
    bool closedByTimer = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // This timer takes the part of ModalRun: the fifth tick, about 25 ms after the start,
        // closes the form from within the modal loop. The exact comparison makes the close happen
        // once, though more ticks may follow before the timer is stopped.
        if (++ticks == 5 && form.isVisible()) {
            closedByTimer = true;
            form.close();
        }
    });
    timer.start();
    form.ShowModal();
    timer.stop();
    EXPECT_TRUE(closedByTimer);
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(form.isVisible());
}

TEST(InstructionWindow, EscapeDoesNotCloseIt) {
    TForm2 form;
    bool visibleAfterEscape = false;
    ModalRun(form).Open([&] {
        QWidget* focused = QApplication::focusWidget();
        SendKey(focused != nullptr ? focused : form.Memo1, Qt::Key_Escape);
        // Sent to the form as well, since the memo may keep the key to itself and the form's own
        // handling would then go untested.
        SendKey(&form, Qt::Key_Escape);
        // A close that was merely queued by the key gets its chance to run before the visibility
        // is read.
        QApplication::processEvents();
        visibleAfterEscape = form.isVisible();
    });
    EXPECT_TRUE(visibleAfterEscape);
}

TEST(InstructionWindow, TextEditsScrollAndPlacePersistAcrossOpenings) {
    TForm2 form;
    const QString typed = QStringLiteral("Заметка");
    int scrolledTo = -1;
    ModalRun(form).Open([&] {
        for (const QChar c : typed) {
            // Key code 0 is enough, as the editor inserts the event's text. The cursor starts at
            // position 0, so the seven letters land before the guide's first line.
            SendKey(form.Memo1, 0, QString(c));
        }
        QScrollBar* bar = form.Memo1->verticalScrollBar();
        // Inside a lambda ASSERT_GT returns from the lambda alone. scrolledTo then keeps its -1,
        // and the assertion after the run stops the test.
        ASSERT_GT(bar->maximum(), 10);
        bar->setValue(bar->maximum() / 2);
        scrolledTo = bar->value();
        form.move(250, 160);
    });
    ASSERT_GT(scrolledTo, 0);

    QString textSeen;
    int scrollSeen = -1;
    QPoint placeSeen;
    ModalRun(form).Open([&] {
        textSeen = form.Memo1->toPlainText();
        scrollSeen = form.Memo1->verticalScrollBar()->value();
        placeSeen = form.pos();
    });
    EXPECT_TRUE(textSeen.startsWith(typed + QString::fromUtf8(contacts::kSite)))
        << textSeen.left(40).toStdString();
    EXPECT_EQ(scrollSeen, scrolledTo);
    EXPECT_EQ(placeSeen, QPoint(250, 160));
}

// ---------------------------------------------------------------------------------------------
// Links. Opening URLs fails on a headless platform, so the schemes are routed to a recorder
// here; the real desktop path is exercised on an X server by the links script.

class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    UrlRecorder() {
        // Handlers are registered for the whole process and call the slot by its name, which is
        // why the class needs Q_OBJECT and why the name must match.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Record");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Record");
    }
    ~UrlRecorder() override {
        // Gives the two schemes back, so a later openUrl() in the same process takes its usual
        // path.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;

    QStringList opened;

  public slots:
    void Record(const QUrl& url) { opened.append(url.toString(QUrl::FullyEncoded)); }
};

TEST(InstructionLinks, HandlersOpenTheSiteAndStartAMessage) {
    UrlRecorder recorder;
    TForm2 form;
    form.Label2Click();
    form.Label4Click();
    EXPECT_EQ(recorder.opened, (QStringList{QStringLiteral("https://www.kestrovan.example"),
                                            QStringLiteral("mailto:author@kestrovan.example")}));
}

struct ClickCase {
    const char* name;
    QLabel* TForm2::*pressOn;
    Qt::MouseButton button;
    bool releaseOutside;
    QStringList expected;
};

TEST(InstructionLinks, ClickingALinkOpensItsAddressOnly) {
    const ClickCase cases[] = {
        {"site",
         &TForm2::Label2,
         Qt::LeftButton,
         false,
         {QStringLiteral("https://www.kestrovan.example")}},
        {"mail",
         &TForm2::Label4,
         Qt::LeftButton,
         false,
         {QStringLiteral("mailto:author@kestrovan.example")}},
        {"right button", &TForm2::Label2, Qt::RightButton, false, {}},
        {"released elsewhere", &TForm2::Label4, Qt::LeftButton, true, {}},
        {"plain label", &TForm2::Label1, Qt::LeftButton, false, {}},
        {"mail caption", &TForm2::Label3, Qt::LeftButton, false, {}},
    };
    TForm2 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        UrlRecorder recorder;
        QLabel* label = form.*(c.pressOn);
        const QPoint inside = label->rect().center();
        QTest::mousePress(label, c.button, Qt::NoModifier, inside);
        // In the label's coordinates this is above and left of its corner, so the press begins on
        // the link and the release misses it, which must open nothing.
        const QPoint releaseAt = c.releaseOutside ? QPoint(-20, -20) : inside;
        QTest::mouseRelease(label, c.button, Qt::NoModifier, releaseAt);
        EXPECT_EQ(recorder.opened, c.expected);
    }
    form.hide();
}

}  // namespace
}  // namespace kestrovan

#include "instruction_window_test.moc"
