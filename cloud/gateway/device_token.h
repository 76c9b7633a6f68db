// Device tokens: what the cloud gives a device that signed in to an account with its password,
// for the device to present on its next password sign-ins to that account. A token is a random
// part and the gateway's signature of it with the account's e-mail, so the gateway can tell a
// token it issued for the e-mail from a made-up one before the database is asked; whether it
// still counts (not failed out, not unused too long) only the database knows, and it keeps
// nothing of it but a hash.
#pragma once

#include <QByteArray>
#include <QString>

namespace cloud {

// The longest token text a sign-in may present; a longer one is no token.
inline constexpr int kMaxDeviceTokenLength = 200;

// A new token for the e-mail (as typed; trimmed and lower-cased here).
QString makeDeviceToken(const QByteArray& key, const QString& email);

// Whether the token is one this gateway's key made for the e-mail.
bool isIssuedDeviceToken(const QByteArray& key, const QString& email, const QString& token);

// What a token's sign-ins are counted by where they are counted per token: a digest of it, so
// the token itself is kept nowhere.
QString deviceTokenKey(const QString& token);

// What the sign-ins with the tokens issued for one e-mail are counted by together: a digest of
// the e-mail as a token is made for it, so every token of one account shares one count.
QString deviceTokenAccountKey(const QString& email);

}  // namespace cloud
