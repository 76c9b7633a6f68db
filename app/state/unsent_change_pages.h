#pragma once
// The rows a "Changes not sent" list shows, read a page at a time in the list's order (replay
// order), so that a list of thousands opens as quickly as a list of ten.

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "core/date_time.h"
#include "models/business_mutation_outbox.h"

class UnsentChangePages {
 public:
  // The rows UnsentChanges::leftByOthers lists.
  static UnsentChangePages leftByOthers();
  // The rows UnsentChanges::of(ownerUid, userId) lists.
  static UnsentChangePages of(const QString& ownerUid, const QString& userId);

  // The next `count` rows after those given before; fewer at the end, none after it.
  QList<BusinessMutationOutbox> next(qsizetype count);
  // The owner whose rows these are; empty when nobody's are listed.
  const QString& ownerUid() const { return owner_; }

 private:
  // `user`'s rows with `ofUser`, otherwise everyone else's.
  UnsentChangePages(QString owner, QString user, bool ofUser);

  QString owner_;
  QString user_;
  bool ofUser_;
  // The refused rows (a few at most) not given yet, read whole at the start, in replay order.
  QList<BusinessMutationOutbox> refused_;
  // Where the last row given stands (created at, command id); the next page starts after it.
  std::optional<std::pair<DateTime, QString>> last_;
};
