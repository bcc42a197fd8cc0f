#pragma once
// The reason codes a refusal, a receipt, an answer or a log line carries. The strings are the
// wire's: the page, the backend and the tests compare them exactly.

namespace Korvane::Reason {

// The message itself: its shape, its version, its kind.
inline constexpr char kInvalidRequest[] = "INVALID_REQUEST";
inline constexpr char kUnsupported[] = "UNSUPPORTED";

// Admission: time, replay, document, sender and the one command in flight.
inline constexpr char kExpired[] = "EXPIRED";
inline constexpr char kDuplicate[] = "DUPLICATE";
inline constexpr char kBadNonce[] = "BAD_NONCE";
inline constexpr char kStaleDocument[] = "STALE_DOCUMENT";
inline constexpr char kBusy[] = "BUSY";
inline constexpr char kUntrustedOrigin[] = "UNTRUSTED_ORIGIN";

// The signed token of a modelling step.
inline constexpr char kUnsigned[] = "UNSIGNED";
inline constexpr char kMalformed[] = "MALFORMED";
inline constexpr char kBadAlg[] = "BAD_ALG";
inline constexpr char kUnknownKey[] = "UNKNOWN_KEY";
inline constexpr char kBadSignature[] = "BAD_SIGNATURE";
inline constexpr char kNotYetValid[] = "NOT_YET_VALID";
inline constexpr char kBinding[] = "BINDING";

// The command screen and what a run finds.
inline constexpr char kBlockedApi[] = "BLOCKED_API";
inline constexpr char kReadOnlyViolation[] = "READ_ONLY_VIOLATION";
inline constexpr char kScope[] = "SCOPE";
inline constexpr char kRuntimeError[] = "RUNTIME_ERROR";
inline constexpr char kTimeBudget[] = "TIME_BUDGET";
inline constexpr char kNotFound[] = "NOT_FOUND";
inline constexpr char kInternal[] = "INTERNAL";

// Undo and restore.
inline constexpr char kUndoLost[] = "UNDO_LOST";
inline constexpr char kNotOnTop[] = "NOT_ON_TOP";
inline constexpr char kConfirmRequired[] = "CONFIRM_REQUIRED";

}  // namespace Korvane::Reason
