#pragma once

#include <QKeyEvent>

#include <cstdint>

namespace kestrovan {

// The virtual-key code of a key event, as the key handlers receive it (Space is 32).
std::uint16_t VirtualKeyCode(const QKeyEvent& event);

bool IsArrowKey(int qtKey);
// Right and Down move forward, Left and Up backward.
bool IsForwardArrow(int qtKey);

}  // namespace kestrovan
