#pragma once
// The field a dialog's typing goes to when it opens: its first field that takes text.

class QWidget;

// The first field inside `card`, in its Tab order, that takes typing now (enabled, shown, not
// read-only, reached by Tab); none when the card asks for no text.
QWidget* firstTextField(QWidget* card);

// Puts the focus on that field, unless a field of the card that takes typing has it already
// (a card may choose another start, as a pass-code card does).
void focusFirstTextField(QWidget* card);
