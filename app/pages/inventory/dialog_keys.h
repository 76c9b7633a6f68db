#pragma once
// Esc on an inventory dialog card is its "Cancel" (the window's back shortcut does the same
// where the program runs; this covers a card shown without it).

#include <QWidget>
#include <functional>

void cancelOnEscape(QWidget* card, std::function<void()> cancel);

// Gives `widget` the focus once its dialog is on screen (a hidden widget cannot take it).
void focusWhenShown(QWidget* widget);
