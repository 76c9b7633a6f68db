// Request handlers of the gateway. Each runs on a database worker with that worker's connection
// and answers one reply; none keeps state between requests.
#pragma once

#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue.h"
#include "error_codes.h"
#include "gateway_settings.h"
#include "http_types.h"
#include "pg_connection.h"

namespace cloud {

struct ApiContext {
  GatewaySettings settings;
  std::shared_ptr<const Catalogue> catalogue;
};

// The database role a request runs under: quorvane_anonymous for the public client key (claims
// and staff procedures), quorvane_user for an owner's access token.
enum class RequestRole { Anonymous, User };

// The header every device request carries: the public client key the app is built with.
inline constexpr char kClientKeyHeader[] = "x-quorvane-client-key";
// The latest reset of the owner's data that the device has cleared for; the database refuses
// table writes and deltas from a device that missed a newer one.
inline constexpr char kSeenResetHeader[] = "x-quorvane-seen-reset";

// Who sent a request: the public client key alone or an owner's access token.
struct Caller {
  RequestRole role = RequestRole::Anonymous;
  QString sub;
  QString sessionId;
  QByteArray claimsJson;
  // "seen:" and the header's value when the request carried it; empty when it did not.
  QByteArray seenReset;
};

// The caller named by the Authorization bearer token, else by the client key header; none when
// neither holds a valid token.
std::optional<Caller> identifyCaller(const HttpRequest& request, const ApiContext& context);
std::optional<Caller> callerFromToken(const QByteArray& token, const ApiContext& context);

// Runs body in one transaction under the caller's role and claims, so row-level security applies;
// commits when the reply is a success and rolls back otherwise.
HttpReply inRequestTransaction(PgConnection& connection, const Caller& caller, const QString& peer,
                               const std::function<HttpReply(PgConnection&)>& body);

HttpReply pgErrorReply(const PgResult& result, const Caller& caller);
// What a device hears while the database cannot be reached or is going away: 503, the gateway's
// own code and plain message. The database's text names hosts and ports, so it goes to the
// gateway's log only.
HttpReply databaseUnavailableReply(const QString& databaseText);
inline constexpr char kDatabaseUnavailableMessage[] =
    "The cloud database cannot be reached right now. Try again shortly.";
// What a device hears when its transaction kept meeting others on the same rows (deadlocks,
// serialization failures) after the gateway ran it again: 503, to be sent again later.
inline constexpr char kBusyRecordsMessage[] =
    "The cloud was busy with other changes to the same records. Try again shortly.";
// What a device hears when the database cut its request off at the gateway role's statement
// time-out: 503, to be sent again later; nothing of the request was stored.
inline constexpr char kTimedOutMessage[] =
    "The cloud took too long to answer this request. Try again shortly.";
// What a device hears when the database fails within itself: 500 and the gateway's own words.
inline constexpr char kDatabaseFaultMessage[] =
    "The cloud database met an internal error. Try again later.";

HttpReply handleAuth(const HttpRequest& request, const ApiContext& context,
                     PgConnection& connection);
// What is known of a password grant before its password is hashed: its answer when it is
// refused then (an address that must wait, an over-long or malformed e-mail or password, a
// database that did not answer), else it goes on to the password check, and knownAccount names
// its account (a digest of the e-mail) when that account signed in from its address lately or
// the grant presents a device token of it that counts. tokenCounts: whether the database
// counted the presented device token, unknown when it did not answer.
struct SignInCheck {
  std::optional<HttpReply> refusal;
  QString knownAccount;
  std::optional<bool> tokenCounts;
};
SignInCheck checkSignInBeforeHash(const HttpRequest& request, PgConnection& connection);
// The device token a password grant presents, by a digest of it (empty when it presents none),
// whether this gateway's key made it for the grant's e-mail (a neighbour cannot make one), and
// that account by a digest of the e-mail, which the places of its tokens' sign-ins are counted by.
struct PresentedToken {
  QString key;
  bool issued = false;
  QString account;
};
PresentedToken presentedToken(const HttpRequest& request, const ApiContext& context);
HttpReply handleTables(const HttpRequest& request, const ApiContext& context,
                       PgConnection& connection);
HttpReply handleRpc(const HttpRequest& request, const ApiContext& context,
                    PgConnection& connection);
HttpReply handleStorage(const HttpRequest& request, const ApiContext& context,
                        PgConnection& connection);

constexpr qint64 kMaxStorageObjectBytes = 10 * 1024 * 1024;

// Object names: normalised, and refused when they could leave their folder.
std::optional<QString> normaliseObjectName(const QString& name);

}  // namespace cloud
