#pragma once
// Save buttons that write a new record. A double-click is one save: the second click of the
// pair does nothing, so two fast taps never make two records.

class QAbstractButton;

void acceptSingleClicksOnly(QAbstractButton* button);
