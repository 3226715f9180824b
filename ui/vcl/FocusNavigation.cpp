#include "ui/vcl/FocusNavigation.h"

#include <QRadioButton>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace kestrovan {
namespace {

const char kTabOrder[] = "kestrovanTabOrder";
const char kTabStop[] = "kestrovanTabStop";

bool HasTabOrder(const QWidget* control) {
    return control->property(kTabOrder).isValid();
}

// The children of `parent` that take part in keyboard navigation, in tab order.
std::vector<QWidget*> ChildrenInTabOrder(const QWidget* parent) {
    std::vector<QWidget*> children;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && HasTabOrder(widget)) {
            children.push_back(widget);
        }
    }
    std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
        return TabOrderOf(a) < TabOrderOf(b);
    });
    return children;
}

void CollectDepthFirst(const QWidget* parent, std::vector<QWidget*>& out) {
    for (QWidget* child : ChildrenInTabOrder(parent)) {
        out.push_back(child);
        CollectDepthFirst(child, out);
    }
}

bool CanFocus(const QWidget* control) {
    return control->isVisible() && control->isEnabled();
}

bool IsTabStop(const QWidget* control) {
    if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
        return radio->isChecked();
    }
    return control->property(kTabStop).toBool();
}

// The control after (or before) `current` in `order`, wrapping, that satisfies `accept`.
template <class Accept>
QWidget* Walk(const std::vector<QWidget*>& order, const QWidget* current, bool forward,
              Accept accept) {
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    if (count == 0) {
        return nullptr;
    }
    const auto found = std::find(order.begin(), order.end(), current);
    std::ptrdiff_t index = found == order.end() ? (forward ? -1 : count) : found - order.begin();
    for (std::ptrdiff_t step = 0; step < count; ++step) {
        index = forward ? (index + 1) % count : (index - 1 + count) % count;
        QWidget* candidate = order[static_cast<std::size_t>(index)];
        if (candidate != current && accept(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

}  // namespace

void SetTabOrder(QWidget* control, int order, bool tabStop) {
    control->setProperty(kTabOrder, order);
    control->setProperty(kTabStop, tabStop);
}

int TabOrderOf(const QWidget* control) {
    return control->property(kTabOrder).toInt();
}

QWidget* NextTabStop(QWidget* window, QWidget* current, bool forward) {
    std::vector<QWidget*> order;
    CollectDepthFirst(window, order);
    return Walk(order, current, forward, [](const QWidget* candidate) {
        return CanFocus(candidate) && IsTabStop(candidate);
    });
}

QWidget* FirstTabStop(QWidget* window) {
    return NextTabStop(window, nullptr, true);
}

QWidget* NextSibling(QWidget* current, bool forward) {
    QWidget* parent = current->parentWidget();
    if (parent == nullptr) {
        return nullptr;
    }
    return Walk(ChildrenInTabOrder(parent), current, forward, CanFocus);
}

void MoveFocusToSibling(QWidget* current, bool forward) {
    QWidget* target = NextSibling(current, forward);
    if (target == nullptr) {
        return;
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* radio = qobject_cast<QRadioButton*>(target);
        radio != nullptr && !radio->isChecked()) {
        radio->setChecked(true);
    }
}

}  // namespace kestrovan
