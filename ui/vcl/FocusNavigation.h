#pragma once

#include <QWidget>

namespace kestrovan {

// Keyboard focus moves the way the program's users know them:
//  - every control carries a tab order among its siblings and a tab-stop flag;
//  - Tab walks the whole window depth first (a container's children come where the container
//    stands), visiting visible, enabled tab stops only; a radio button is a tab stop only while
//    it is selected;
//  - the arrow keys on buttons, check boxes and radio buttons walk the visible, enabled siblings
//    of the focused control in tab order, wrapping around, tab stops or not; a radio button the
//    focus lands on this way becomes selected.
void SetTabOrder(QWidget* control, int order, bool tabStop = true);
int TabOrderOf(const QWidget* control);

QWidget* NextTabStop(QWidget* window, QWidget* current, bool forward);
QWidget* FirstTabStop(QWidget* window);
QWidget* NextSibling(QWidget* current, bool forward);

// Moves the focus from `current` to its next or previous sibling, selecting a radio button.
void MoveFocusToSibling(QWidget* current, bool forward);

}  // namespace kestrovan
