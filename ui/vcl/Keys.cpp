/*
 * Translates Qt key codes into the numeric virtual-key codes that key handlers receive, and tells
 * arrow keys and their direction apart.
 */
#include "ui/vcl/Keys.h"

namespace kestrovan {

std::uint16_t VirtualKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    // Qt numbers these by their ASCII characters, letters as capitals, so the A key gives 65 with
    // or without Shift.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return static_cast<std::uint16_t>(key);  // the same codes as the virtual keys
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // Both numberings run without gaps, so the offset carries over: F5 is 4 past F1 and gives
        // 0x74.
        return static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
        case Qt::Key_Space:
            return 32;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab, so a handler given 9 needs the event's modifiers to
        // tell the direction.
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Menu:
            return 93;
        default:
            // Zero stands for a key without a code here, such as punctuation.
            return 0;
    }
}

bool IsArrowKey(int qtKey) {
    return qtKey == Qt::Key_Left || qtKey == Qt::Key_Right || qtKey == Qt::Key_Up ||
           qtKey == Qt::Key_Down;
}

// False also covers keys that are no arrows, so test IsArrowKey first.
bool IsForwardArrow(int qtKey) {
    return qtKey == Qt::Key_Right || qtKey == Qt::Key_Down;
}

}  // namespace kestrovan
