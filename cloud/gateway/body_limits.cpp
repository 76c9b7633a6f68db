#include "body_limits.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "error_codes.h"

namespace cloud {
namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * 1024;

// Claims, slots, pulls, resets and credential calls: a few named arguments.
const BodyLimits kFewArguments{16 * kKiB, {1'000, 8}, {}, 0};

}  // namespace

const BodyLimits& fewArgumentLimits() { return kFewArguments; }

namespace {

// The bulk procedures the devices call, sized for the largest call the app makes: a staff
// device's delta push carries every row it changed since its last push, an owner's balance
// replacement one row per party.
const QHash<QString, BodyLimits>& bulkProcedures() {
  static const QHash<QString, BodyLimits> limits{
      {"push_owner_delta", {8 * kMiB, {150'000, 16}, {"p_changes"}, 5'000}},
      {"apply_mutation", {1 * kMiB, {50'000, 16}, {}, 0}},
      {"apply_stock_deltas", {2 * kMiB, {100'000, 8}, {"p_sales", "p_deltas"}, 5'000}},
      {"replace_party_balance_entries", {2 * kMiB, {60'000, 8}, {"p_rows"}, 10'000}},
      {"replace_party_balance_entries_for_qr", {2 * kMiB, {60'000, 8}, {"p_rows"}, 10'000}},
      {"upsert_owner_settings", {64 * kKiB, {2'000, 8}, {}, 0}},
      {"replace_role_permissions", {64 * kKiB, {5'000, 8}, {"p_permissions"}, 200}},
      {"replace_user_permission_overrides", {64 * kKiB, {5'000, 8}, {"p_overrides"}, 200}},
      {"create_credential_role", {64 * kKiB, {5'000, 8}, {"p_permissions"}, 200}},
  };
  return limits;
}

qint64 rowsOf(const QJsonValue& value) {
  if (value.isArray()) return value.toArray().size();
  if (!value.isObject()) return 0;
  qint64 rows = 0;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().isArray()) rows += it.value().toArray().size();
  }
  return rows;
}

HttpReply tooLarge(const QString& message) { return errorReply(413, codes::kTooLarge, message); }

}  // namespace

BodyLimits procedureBodyLimits(const QString& procedure) {
  return bulkProcedures().value(procedure, kFewArguments);
}

BodyLimits tableWriteLimits() {
  // The app pushes tables in chunks of 500 rows.
  return BodyLimits{32 * kMiB, {200'000, 16}, {}, 1'000};
}

std::optional<HttpReply> bodyBeyondLimits(const QByteArray& body, const BodyLimits& limits) {
  if (body.size() > limits.maxBytes) {
    return tooLarge(QStringLiteral("The body may have at most %1 bytes").arg(limits.maxBytes));
  }
  const JsonShape shape = measureJson(body, limits.shape);
  if (!shape.withinLimits) {
    return tooLarge(QStringLiteral("The body may hold at most %1 JSON values nested %2 deep")
                        .arg(limits.shape.maxValues)
                        .arg(limits.shape.maxDepth));
  }
  if (limits.maxRows <= 0) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  qint64 rows = 0;
  if (limits.rowArguments.isEmpty()) {
    rows = doc.isArray() ? doc.array().size() : 1;
  } else {
    for (const QString& argument : limits.rowArguments)
      rows += rowsOf(doc.object().value(argument));
  }
  if (rows > limits.maxRows) {
    return tooLarge(QStringLiteral("One call may carry at most %1 rows").arg(limits.maxRows));
  }
  return std::nullopt;
}

}  // namespace cloud
