#pragma once
// The pending-approvals list in groups: one per record kind, in the order the kinds first
// appear, each keeping its entries' order.

#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

#include "core/date_time.h"

template <typename Entry>
struct ApprovalGroup {
  QString label;
  QList<Entry> entries;
};

template <typename Entry, typename LabelOf>
QList<ApprovalGroup<Entry>> groupApprovals(const QList<Entry>& entries, LabelOf labelOf) {
  QList<ApprovalGroup<Entry>> groups;
  for (const Entry& entry : entries) {
    const QString label = labelOf(entry);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const ApprovalGroup<Entry>& g) { return g.label == label; });
    if (group == groups.end()) {
      groups.append({label, {entry}});
    } else {
      group->entries.append(entry);
    }
  }
  return groups;
}

// "Delete requested" or "Edit requested", then " by " and the device when there is one, then
// " · " and the age when the request has a time.
QString approvalSubtitle(qint64 reviewStatus, const std::optional<QString>& deviceName,
                         const std::optional<DateTime>& pendingAt, const DateTime& now);
