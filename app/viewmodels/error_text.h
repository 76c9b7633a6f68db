#pragma once
// The sentence a screen shows for a failed operation: an error that carries a sentence meant
// for people shows it; the machinery's errors (the cloud, the local database, the device slot,
// errors that are not ours) show a sentence of the program's own (error_sentences.h), and the
// error's full text form goes to the log.

#include <QString>
#include <exception>

QString errorText(const std::exception& error);
