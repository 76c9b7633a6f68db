// HS256 JSON Web Tokens: the gateway's access tokens and the public client key.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace cloud {

QByteArray signJwt(const QJsonObject& claims, const QByteArray& key);

// The claims of a token signed with the key whose "exp" (when present) lies after now.
std::optional<QJsonObject> verifyJwt(const QByteArray& token, const QByteArray& key,
                                     qint64 nowSeconds);

}  // namespace cloud
