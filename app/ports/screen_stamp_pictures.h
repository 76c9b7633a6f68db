#pragma once
// Where the screens get the business's stamp picture from when its setting names a web address.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QUrl>

class ScreenStampPictures {
 public:
  virtual ~ScreenStampPictures() = default;
  // The backend's address, whose origin is the one a stamp picture may come from; empty when
  // the program has no backend.
  virtual QUrl backendEndpoint() const = 0;
  // The picture at `url` with the screens' limits (its own origin, no redirects, a short wait and
  // a small size), or empty when it cannot be had. Never fails.
  virtual QCoro::Task<QByteArray> loadWebPicture(QUrl url) = 0;
};
