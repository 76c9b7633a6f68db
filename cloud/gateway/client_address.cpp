/*
 * Turns a connection's peer and its client header into the text a client is counted by. Header and
 * peer addresses both pass through countedAddress, whose "/64" suffix is what sharingAddress looks
 * for.
 */
#include "client_address.h"

namespace cloud {

QString countedAddress(const QHostAddress& address) {
  bool isV4 = false;
  // Tried first because it also accepts IPv4-mapped addresses; masked as IPv6, those would all
  // fall into the one network ::/64.
  const quint32 v4 = address.toIPv4Address(&isV4);
  if (isV4) return QHostAddress(v4).toString();
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return address.toString();
  Q_IPV6ADDR network = address.toIPv6Address();
  for (int i = 8; i < 16; ++i) network[i] = 0;
  return QHostAddress(network).toString() + QStringLiteral("/64");
}

QString sharingAddress(const QString& counted) {
  if (!counted.endsWith(QLatin1String("/64"))) return counted;
  const QHostAddress network(counted.chopped(3));
  if (network.protocol() != QAbstractSocket::IPv6Protocol) return counted;
  Q_IPV6ADDR wider = network.toIPv6Address();
  for (int i = 6; i < 16; ++i) wider[i] = 0;
  return QHostAddress(wider).toString() + QStringLiteral("/48");
}

TrustedFront::TrustedFront(const QStringList& addresses) {
  for (const QString& text : addresses) {
    const QHostAddress address(text.trimmed());
    // Text that does not parse is dropped; with no entry left, the header is ignored for every
    // peer.
    if (!address.isNull()) addresses_.append(address);
  }
}

bool TrustedFront::isFront(const QHostAddress& peer) const {
  for (const QHostAddress& front : addresses_) {
    // A dual-stack socket may report an IPv4 front in its IPv6-mapped form, which must still
    // match.
    if (front.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4)) return true;
  }
  return false;
}

QString TrustedFront::clientAddress(const QHostAddress& peer, QByteArrayView headerValue) const {
  if (!headerValue.isEmpty() && isFront(peer)) {
    // Parsed and printed again, so only an address (never other text) goes on to the database.
    const QHostAddress client(QString::fromLatin1(headerValue.trimmed()));
    if (!client.isNull()) return countedAddress(client);
  }
  return countedAddress(peer);
}

}  // namespace cloud
