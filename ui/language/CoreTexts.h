#pragma once

#include <QString>

#include <string>

namespace kestrovan {

// A caption the exercise rules or the sound rules wrote (UTF-8, in the program's Russian), in
// the UI language: the sound button's two captions, and a duration label's word followed by
// its number. Any other text comes back as it is.
QString CoreCaption(const std::string& caption);

}  // namespace kestrovan
