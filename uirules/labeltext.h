// Window-free rule of label texts: a text from data or from the program's own messages shown as it
// is in a static text, check box or button, where the toolkit reads "&" as a shortcut marker.
#ifndef NAUTIVA_UIRULES_LABELTEXT_H
#define NAUTIVA_UIRULES_LABELTEXT_H

#include <string>

// The text with every "&" doubled, so the toolkit shows it as one "&" and marks no shortcut;
// "" for null.
std::string LabelEscape(const char *text);

#endif
