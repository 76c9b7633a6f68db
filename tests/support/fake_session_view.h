/*
 * Returns its public fields unchanged, except for the sync owner, which depends on `qrUser`.
 */
#pragma once
// A session whose answers the test sets directly.

#include "services/cloud/session_view.h"

struct FakeSessionView : SessionView {
  bool qrUser = false;
  std::optional<QString> ownerUid;
  std::optional<QString> userId;
  std::optional<QString> qrOwner;
  std::optional<QString> token;
  std::optional<QString> tokenUserId;

  bool isQRUser() const override { return qrUser; }
  // A QR user syncs under `qrOwner`, anyone else under their own `userId`; with `qrUser` set and
  // no `qrOwner` the answer is empty, even if `userId` is set.
  std::optional<QString> syncOwnerUid() const override { return qrUser ? qrOwner : userId; }
  std::optional<QString> currentUserId() const override { return userId; }
  std::optional<QString> qrOwnerUid() const override { return qrOwner; }
  std::optional<QString> qrToken() const override { return token; }
  std::optional<QString> qrTokenUserId() const override { return tokenUserId; }
};
