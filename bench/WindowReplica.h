#pragma once

// A window's controls made again from plain Qt classes: the same kinds of control, with the same
// places, texts, fonts and colours, and none of the program behind them. The start-up bench
// paints it beside the program's window, as the floor of what painting that many controls costs
// on this machine.
//
// The description is text, one control a line, depth first:
//   depth <tab> kind <tab> x,y,w,h <tab> checked <tab> font <tab> text (percent-encoded)
// after a first line with the window's size, font and palette (base64 of QDataStream).

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDataStream>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

namespace replica {

inline QString Kind(const QWidget& control) {
    if (qobject_cast<const QPushButton*>(&control) != nullptr) {
        return QStringLiteral("button");
    }
    if (qobject_cast<const QRadioButton*>(&control) != nullptr) {
        return QStringLiteral("radio");
    }
    if (qobject_cast<const QCheckBox*>(&control) != nullptr) {
        return QStringLiteral("check");
    }
    if (const auto* bar = qobject_cast<const QScrollBar*>(&control)) {
        return bar->orientation() == Qt::Horizontal ? QStringLiteral("hbar")
                                                    : QStringLiteral("vbar");
    }
    if (qobject_cast<const QLabel*>(&control) != nullptr) {
        return QStringLiteral("label");
    }
    return QStringLiteral("widget");
}

inline QString Text(const QWidget& control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        return label->text();
    }
    return {};
}

inline QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

inline void DescribeChildren(const QWidget& window, const QWidget& parent, int depth,
                             QStringList& lines) {
    for (QObject* child : parent.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control->isWindow() || !control->isVisibleTo(&window)) {
            continue;
        }
        const QRect place = control->geometry();
        const auto* button = qobject_cast<const QAbstractButton*>(control);
        lines << QStringLiteral("%1\t%2\t%3,%4,%5,%6\t%7\t%8\t%9")
                     .arg(depth)
                     .arg(Kind(*control))
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .arg(button != nullptr && button->isChecked() ? 1 : 0)
                     .arg(Encoded(control->font().toString()), Encoded(Text(*control)));
        DescribeChildren(window, *control, depth + 1, lines);
    }
}

// The window as the description above; the window need not have been shown.
inline QString Describe(const QWidget& window) {
    QByteArray palette;
    {
        QDataStream out(&palette, QIODevice::WriteOnly);
        out << window.palette();
    }
    QStringList lines;
    lines << QStringLiteral("%1,%2\t%3\t%4")
                 .arg(window.width())
                 .arg(window.height())
                 .arg(Encoded(window.font().toString()), QString::fromLatin1(palette.toBase64()));
    DescribeChildren(window, window, 1, lines);
    return lines.join(QLatin1Char('\n'));
}

inline QWidget* MakeControl(const QString& kind, const QString& text, QWidget* parent) {
    if (kind == QLatin1String("button")) {
        return new QPushButton(text, parent);
    }
    if (kind == QLatin1String("radio")) {
        return new QRadioButton(text, parent);
    }
    if (kind == QLatin1String("check")) {
        return new QCheckBox(text, parent);
    }
    if (kind == QLatin1String("hbar") || kind == QLatin1String("vbar")) {
        return new QScrollBar(kind == QLatin1String("hbar") ? Qt::Horizontal : Qt::Vertical,
                              parent);
    }
    if (kind == QLatin1String("label")) {
        return new QLabel(text, parent);
    }
    return new QWidget(parent);
}

inline QString Decoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toLatin1());
}

// The window the description describes, not yet shown; null when it cannot be read.
inline std::unique_ptr<QWidget> Build(const QString& description) {
    const QStringList lines = description.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList head = lines.value(0).split(QLatin1Char('\t'));
    if (head.size() != 3) {
        return nullptr;
    }
    auto window = std::make_unique<QWidget>();
    const QStringList size = head[0].split(QLatin1Char(','));
    window->resize(size.value(0).toInt(), size.value(1).toInt());
    QFont font;
    font.fromString(Decoded(head[1]));
    window->setFont(font);
    QByteArray paletteBytes = QByteArray::fromBase64(head[2].toLatin1());
    QDataStream in(&paletteBytes, QIODevice::ReadOnly);
    QPalette palette;
    in >> palette;
    window->setPalette(palette);
    std::vector<QWidget*> parents{window.get()};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        const int depth = fields.value(0).toInt();
        if (fields.size() != 6 || depth < 1 || depth > static_cast<int>(parents.size())) {
            return nullptr;
        }
        parents.resize(depth);
        QWidget* control = MakeControl(fields[1], Decoded(fields[5]), parents.back());
        const QStringList place = fields[2].split(QLatin1Char(','));
        control->setGeometry(place.value(0).toInt(), place.value(1).toInt(), place.value(2).toInt(),
                             place.value(3).toInt());
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && fields[3] == "1") {
            button->setCheckable(true);
            button->setChecked(true);
        }
        QFont controlFont;
        controlFont.fromString(Decoded(fields[4]));
        if (controlFont != font) {
            control->setFont(controlFont);
        }
        parents.push_back(control);
    }
    return window;
}

}  // namespace replica
