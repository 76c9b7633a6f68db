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

// What a client is counted by wherever the gateway counts per address: an IPv4 address as
// itself (also when written as an IPv4-mapped IPv6 address), an IPv6 address by its /64 network
// ("2001:db8:1:2::/64"), since one network can hand out as many addresses as it likes.
QString countedAddress(const QHostAddress& address);

// What a counted address shares places by where everyone's sign-ins wait together (the sign-in
// queue): an IPv6 /64 network by its /48 ("2001:db8:1::/48"), since one line may be handed many
// /64 networks; anything else as it is counted.
QString sharingAddress(const QString& counted);

class TrustedFront {
 public:
  TrustedFront() = default;
  explicit TrustedFront(const QStringList& addresses);

  bool isFront(const QHostAddress& peer) const;
  // The header's address when the peer is the front and the header holds one, else the peer's;
  // as it is counted (countedAddress).
  QString clientAddress(const QHostAddress& peer, QByteArrayView headerValue) const;

 private:
  QList<QHostAddress> addresses_;
};

}  // namespace cloud
