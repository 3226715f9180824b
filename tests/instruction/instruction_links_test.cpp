// The two links through the real desktop: on an X server the clicks must reach the desktop's
// opener with exactly the author's addresses. tests/scripts/instruction_links_test.sh runs this
// under Xvfb with a recording opener first on PATH; anywhere else the test is skipped.
#include "ui/instruction/Unit2.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrovan {
namespace {

// The file the recording opener appends each of its arguments to, one a line.
QString OpenerLog() {
    const char* path = std::getenv("KESTROVAN_OPENER_LOG");
    return path == nullptr ? QString() : QString::fromLocal8Bit(path);
}

QStringList RecordedAddresses(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The opener runs as a detached process, so its record appears some time after the click.
QStringList WaitForRecords(const QString& log, qsizetype count) {
    // A timeout needs no handling here: the caller compares what was recorded by then.
    static_cast<void>(
        QTest::qWaitFor([&] { return RecordedAddresses(log).size() >= count; }, 15000));
    return RecordedAddresses(log);
}

void Click(QLabel* label) {
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
}

TEST(InstructionLinksOnDesktop, ClicksOpenTheSiteAndTheMailAddress) {
    const QString log = OpenerLog();
    if (log.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs an X server and a recording opener (instruction_links_test.sh)";
    }
    TForm2 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    Click(form.Label2);
    EXPECT_EQ(WaitForRecords(log, 1), QStringList{QStringLiteral("https://www.kestrovan.example")});

    Click(form.Label4);
    EXPECT_EQ(WaitForRecords(log, 2),
              (QStringList{QStringLiteral("https://www.kestrovan.example"),
                           QStringLiteral("mailto:author@kestrovan.example")}));

    // Clicks on the captions beside the links open nothing.
    Click(form.Label1);
    Click(form.Label3);
    QTest::qWait(500);
    EXPECT_EQ(RecordedAddresses(log).size(), 2);
    form.hide();
}

}  // namespace
}  // namespace kestrovan
