/*
 * Sorts the arguments after the program name into the one known switch and the links; an unknown
 * "--" argument is silently dropped.
 */
#include "program_options.h"

ProgramOptions ProgramOptions::parse(const QStringList& arguments) {
  ProgramOptions options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--quit-when-home-shown")) {
      options.quitWhenHomeShown = true;
    } else if (!argument.startsWith(QLatin1String("--"))) {
      options.links.append(argument);
    }
  }
  return options;
}
