/*
 * Merges two sources into one paged list: refused rows, read once at construction, and open rows,
 * read from the store again for each page. The position of the last row given links one call of
 * next to the following one.
 */
#include "state/unsent_change_pages.h"

#include <utility>

#include "services/local_storage_service.h"
#include "state/unsent_changes.h"

UnsentChangePages::UnsentChangePages(QString owner, QString user, bool ofUser)
    : owner_(std::move(owner)), user_(std::move(user)), ofUser_(ofUser) {
  if (owner_.isEmpty()) return;
  refused_ = UnsentChanges::refusedRowsListed(owner_);
  // With ofUser_ this drops rows of other actors; without it, the rows of user_ itself.
  refused_.removeIf(
      [this](const BusinessMutationOutbox& row) { return (row.actorUid == user_) != ofUser_; });
}

UnsentChangePages UnsentChangePages::leftByOthers() {
  const auto [owner, user] = UnsentChanges::boundOwnerAndUser();
  return UnsentChangePages(owner, user, false);
}

UnsentChangePages UnsentChangePages::of(const QString& ownerUid, const QString& userId) {
  // An empty owner makes next return nothing, so a missing user lists no rows at all.
  if (userId.isEmpty()) return UnsentChangePages(QString(), QString(), true);
  return UnsentChangePages(ownerUid.trimmed(), userId, true);
}

QList<BusinessMutationOutbox> UnsentChangePages::next(qsizetype count) {
  if (owner_.isEmpty() || count <= 0) return {};
  LocalStorageService& store = LocalStorageService::instance();
  // The store is a shared instance whose scope may have changed between two pages, so it is set on
  // each call.
  store.setScope(owner_);
  // The open rows come from the index after the last row given; the refused rows not given
  // yet all lie after it too, so the page is the first `count` of the two merged.
  std::optional<LocalStorageService::ReplayPlace> after;
  if (last_) after = LocalStorageService::ReplayPlace{last_->first, last_->second};
  const QList<BusinessMutationOutbox> open = store.loadOpenBusinessMutationsPage(
      ofUser_ ? LocalStorageService::RowsOf::actor : LocalStorageService::RowsOf::allButActor,
      user_, after, count);
  QList<BusinessMutationOutbox> page;
  qsizetype fromOpen = 0;
  while (page.size() < count && (fromOpen < open.size() || !refused_.isEmpty())) {
    // The merge needs refused_ in replay order. With a count of 3, open rows at times 1, 4 and 5
    // and a refused one at 2, the page is 1, 2, 4; the open row at 5 is read again by the next
    // call, which starts after 4.
    const bool refusedFirst = !refused_.isEmpty() && (fromOpen == open.size() ||
                                                      BusinessMutationOutbox::fifoCompare(
                                                          refused_.first(), open.at(fromOpen)) < 0);
    page.append(refusedFirst ? refused_.takeFirst() : open.at(fromOpen++));
  }
  if (!page.isEmpty()) last_ = std::pair(page.last().createdAt, page.last().commandUuid);
  return page;
}
