// Which client a request comes from. Behind the front (the reverse proxy that is the public
// entry) every connection comes from the front, which names the client in a header of its own.
// That header is believed only from the addresses configured as the front: any other peer could
// write it.
#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace cloud {

// Lower case, as the gateway keeps header names.
inline constexpr char kClientAddressHeader[] = "x-quorvane-client-address";

class TrustedFront {
 public:
  TrustedFront() = default;
  explicit TrustedFront(const QStringList& addresses);

  bool isFront(const QHostAddress& peer) const;
  // The header's address when the peer is the front and the header holds one; else the peer's.
  QString clientAddress(const QHostAddress& peer, QByteArrayView headerValue) const;

 private:
  QList<QHostAddress> addresses_;
};

}  // namespace cloud
