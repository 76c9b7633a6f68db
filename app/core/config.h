#pragma once
// Display formats shared by screens and documents.

#include <QString>

#include "core/date_time.h"

// "2024-03-07": the value's own calendar fields, the year unpadded; no zone conversion.
QString formatDate(const DateTime& value);
