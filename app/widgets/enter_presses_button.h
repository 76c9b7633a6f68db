#pragma once
// Enter and Return press the focused push or tool button, as Space does, everywhere in the
// program: a keyboard-only person reaches a highlighted "Save" and presses Enter.

// Installs the rule once for the whole application; later calls do nothing.
void makeEnterPressFocusedButtons();
