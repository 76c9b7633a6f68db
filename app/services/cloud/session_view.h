#pragma once
// What the cloud and sync layers read of the session. The auth service implements it; tests and
// the multi-device harness hand in a double.

#include <QString>
#include <optional>

class SessionView {
 public:
  virtual ~SessionView() = default;

  // A code-login (staff) session: no table rights, procedures carry the session token.
  virtual bool isQRUser() const = 0;
  // Whose cloud data the session works on: the owner of a code-login session, else the
  // signed-in user; none when nobody is signed in.
  virtual std::optional<QString> syncOwnerUid() const = 0;
  // The signed-in user's id, none when nobody is signed in.
  virtual std::optional<QString> currentUserId() const = 0;
  // The code-login session's owner, token and the user id the token was issued to.
  virtual std::optional<QString> qrOwnerUid() const = 0;
  virtual std::optional<QString> qrToken() const = 0;
  virtual std::optional<QString> qrTokenUserId() const = 0;
};
