// The gateway's own error codes. A refusal that comes from the database keeps PostgreSQL's
// SQLSTATE (five characters, e.g. "23505"); every refusal the gateway makes itself carries one
// of these, so a client can tell them apart by the "QV" prefix.
#pragma once

namespace cloud::codes {

// Requests the gateway cannot read.
inline constexpr char kBadQuery[] = "QV100";          // a filter, order, select or limit
inline constexpr char kBadBody[] = "QV101";           // not the JSON the endpoint takes
inline constexpr char kUnknownColumn[] = "QV102";     // a written column the caller may not set
inline constexpr char kNotOneRow[] = "QV103";         // single=true and not exactly one row
inline constexpr char kUnknownProcedure[] = "QV104";  // no such callable procedure
inline constexpr char kBadObjectName[] = "QV105";     // a storage name that could leave its folder
inline constexpr char kMalformedRequest[] = "QV106";  // not a well-framed HTTP request

// Who is asking.
inline constexpr char kNotSignedIn[] = "QV110";  // no valid client key or token
inline constexpr char kForbidden[] = "QV111";    // a valid caller without the right
inline constexpr char kBadCredentials[] = "QV112";
inline constexpr char kAccountDisabled[] = "QV113";
inline constexpr char kBadRefreshToken[] = "QV114";
inline constexpr char kUnsupportedGrant[] = "QV115";
inline constexpr char kRateLimited[] = "QV429";  // too many attempts; also raised by procedures

// Resources.
inline constexpr char kNotFound[] = "QV120";
inline constexpr char kMethodNotAllowed[] = "QV121";
inline constexpr char kAlreadyExists[] = "QV122";
inline constexpr char kTooLarge[] = "QV123";
inline constexpr char kTooSlow[] = "QV124";  // a head or body that did not come in time

// The gateway itself.
inline constexpr char kUnavailable[] = "QV130";  // the database or storage cannot be reached
inline constexpr char kInternal[] = "QV131";
inline constexpr char kBusyRecords[] = "QV132";  // a deadlock or conflict that outlived retries
inline constexpr char kTimedOut[] = "QV133";     // cut off at the statement time-out

}  // namespace cloud::codes
