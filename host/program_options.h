#pragma once
// The program's command line: its own switch and any "quorvane:" links.

#include <QStringList>

struct ProgramOptions {
  // Skip the splash pause, report the home page's first paint and exit.
  bool quitWhenHomeShown = false;
  // Everything that is not an option of ours, passed on as deep links.
  QStringList links;

  static ProgramOptions parse(const QStringList& arguments);
};
