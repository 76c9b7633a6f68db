#pragma once
// Reads the business's stamp picture from where its setting points. The setting syncs from the
// cloud, so what it names is checked before anything is read: only our own storage origin is
// fetched, nothing follows a redirect, sizes are capped and only real images are returned.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>

struct StampSourceLimits {
  // Scheme, host and port a web address must have: the backend whose storage holds the stamp.
  QUrl allowedOrigin;
  std::chrono::milliseconds timeout{8000};
  qint64 maxBytes = 16 * 1024 * 1024;
};

// The picture's bytes, or empty when there is none or it cannot be had; never throws.
// Accepts a data URL, a web address on the allowed origin, or "assets/…" of the compiled
// resources.
QCoro::Task<QByteArray> loadStampBytes(QString path, StampSourceLimits limits);
