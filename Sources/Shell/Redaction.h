#pragma once
// Redaction of every text before either log writes it: the user's home folder becomes
// "%USERPROFILE%", a URL query with a secret-looking parameter becomes "[query redacted]",
// a token after "bearer" becomes "[redacted]" and JWT-shaped text becomes "[jwt redacted]".
// All comparisons are on bytes; a name character is an ASCII letter, a digit, '_' or '-'.

#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The four steps below, in this order, each on the output of the one before.
std::string RedactLogText(std::string_view text, const std::vector<std::string>& homeFolders);

// A body from outside for a log line: redacted first, so that a secret the cut would split
// is still found, then at most its first maxBytes (never splitting a UTF-8 character),
// followed by "... (" + the body's size + " bytes)" when it was cut.
std::string BodyForLog(std::string_view body, std::size_t maxBytes = 512);

// USERPROFILE read wide (converted to UTF-8) and narrow, each when set and not empty.
std::vector<std::string> HomeFolderCandidates();

// The candidate without trailing separators, or empty when what is left is shorter than
// 4 bytes or has no separator after its first byte (a drive root or a bare name).
std::string NormalizeHomeFolder(std::string_view candidate);
std::string RedactHomeFolder(std::string_view text, std::string_view candidate);
std::string RedactQuerySecrets(std::string_view text);
bool IsSecretQueryKey(std::string_view lowerKey);
std::string RedactBearerTokens(std::string_view text);
std::string RedactJwts(std::string_view text);
bool LooksLikeJwt(std::string_view run);

// UTF-16 to UTF-8; a surrogate that is not part of a pair becomes U+FFFD.
std::string WideToUtf8(std::u16string_view wide);

}  // namespace Korvane
