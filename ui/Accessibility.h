#pragma once

namespace kestrovan {

class TForm1;

// What a screen reader says about the main window: the window is announced as a window, every
// control a user can reach has a name in the UI language, and each label is tied to the control
// it stands beside (the labelled-by relation). Only names and relations change: the labels stay
// inert to the mouse and take no keyboard shortcut.
void DescribeForScreenReaders(TForm1& window);

}  // namespace kestrovan
