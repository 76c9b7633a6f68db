#include "viewmodels/error_text.h"

#include "core/errors.h"

QString errorText(const std::exception& error) {
  if (const auto* argument = dynamic_cast<const ArgumentError*>(&error)) return argument->message();
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->toString();
  return QString::fromUtf8(error.what());
}
