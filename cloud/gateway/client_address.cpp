#include "client_address.h"

namespace cloud {

TrustedFront::TrustedFront(const QStringList& addresses) {
  for (const QString& text : addresses) {
    const QHostAddress address(text.trimmed());
    if (!address.isNull()) addresses_.append(address);
  }
}

bool TrustedFront::isFront(const QHostAddress& peer) const {
  for (const QHostAddress& front : addresses_) {
    if (front.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4)) return true;
  }
  return false;
}

QString TrustedFront::clientAddress(const QHostAddress& peer, QByteArrayView headerValue) const {
  if (!headerValue.isEmpty() && isFront(peer)) {
    // Parsed and printed again, so only an address (never other text) goes on to the database.
    const QHostAddress client(QString::fromLatin1(headerValue.trimmed()));
    if (!client.isNull()) return client.toString();
  }
  return peer.toString();
}

}  // namespace cloud
