#pragma once
// Empties a layout that a widget rebuilds. The old widgets leave the widget tree at once (a
// rebuild may run inside one of their own signals, so they are deleted only later).

class QLayout;

void clearLayout(QLayout* layout);
