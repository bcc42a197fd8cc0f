/*
 * Replaces private parts of a text with fixed placeholders before it is logged. RedactLogText
 * chains the steps: home folders, URL queries, bearer tokens, then JWT-shaped runs, each scanning
 * the previous result from left to right and building a new string. BodyForLog adds a length limit
 * after that chain. The functions keep no state between calls.
 */
#include "Shell/Redaction.h"

#include "Shell/EnvGuard.h"

#include "Foundation/TextShapes.h"

#include "Platform/GS/UniString.h"

#include <array>
#include <string>

namespace Korvane {
namespace {

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsSlash(unsigned char c) { return c == '\\' || c == '/'; }

// Folds ASCII letters only; bytes from 0x80 up pass unchanged, so UTF-8 characters are compared
// exactly.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// A name character or a byte of a multi-byte UTF-8 character continues a folder name.
bool ContinuesName(unsigned char c) { return IsNameChar(c) || c >= 0x80; }

// These characters end a word in RedactQuerySecrets, so a URL inside quotes or angle brackets is
// cut off from the text around it.
bool IsQuerySeparator(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '<': case '>': case '`':
      return true;
    default:
      return false;
  }
}

// A comma or semicolon also ends a token, so the text that follows in a list is kept.
bool EndsBearerToken(unsigned char c) { return IsQuerySeparator(c) || c == ',' || c == ';'; }

}  // namespace

std::string WideToUtf8(std::u16string_view wide) { return GS::Utf16ToUtf8(wide); }

std::string BodyForLog(std::string_view body, std::size_t maxBytes) {
  std::string text = RedactLogText(body, HomeFolderCandidates());
  if (text.size() <= maxBytes) {
    return text;
  }
  // The text is longer than maxBytes here, so text[cut] exists. The loop steps back over UTF-8
  // continuation bytes: with a limit of 512 and a three-byte character at 511 to 513, cut moves to
  // 511 and the whole character is dropped.
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  // The number is the size of the body as received, not of the redacted text.
  return text + "... (" + std::to_string(body.size()) + " bytes)";
}

// Both readings are kept because a non-ASCII folder name can have different bytes in the narrow
// encoding than in UTF-8, and the matching goes by bytes.
std::vector<std::string> HomeFolderCandidates() {
  std::vector<std::string> out;
  if (auto wide = GetEnvGuardedWide("USERPROFILE"); wide && !wide->empty()) {
    out.push_back(WideToUtf8(*wide));
  }
  if (auto narrow = GetEnvGuardedString("USERPROFILE"); narrow && !narrow->empty()) {
    out.push_back(*narrow);
  }
  return out;
}

std::string NormalizeHomeFolder(std::string_view candidate) {
  while (!candidate.empty() && IsSlash(static_cast<unsigned char>(candidate.back()))) {
    candidate.remove_suffix(1);
  }
  // A candidate this short would match far too much: a drive root loses its separator, leaves two
  // bytes and is refused.
  if (candidate.size() < 4) {
    return {};
  }
  // Starts at 1 so that a leading separator does not count: "/home" is refused, "/home/kim" is
  // accepted.
  for (std::size_t i = 1; i < candidate.size(); ++i) {
    if (IsSlash(static_cast<unsigned char>(candidate[i]))) {
      return std::string(candidate);
    }
  }
  return {};
}

std::string RedactHomeFolder(std::string_view text, std::string_view candidate) {
  const std::string home = NormalizeHomeFolder(candidate);
  if (home.empty()) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // False when fewer bytes remain than the folder has, which also keeps text[i + k] within
    // range.
    bool match = text.size() - i >= home.size();
    for (std::size_t k = 0; match && k < home.size(); ++k) {
      const auto a = static_cast<unsigned char>(text[i + k]);
      const auto b = static_cast<unsigned char>(home[k]);
      // The two kinds of slash count as equal and ASCII case is ignored, so "c:/users/KIM" matches
      // "C:/Users/kim".
      match = (IsSlash(a) && IsSlash(b)) || Lower(a) == Lower(b);
    }
    if (match) {
      const std::size_t after = i + home.size();
      bool replace = true;
      if (after < text.size()) {
        const auto c = static_cast<unsigned char>(text[after]);
        // The match must end where the folder name ends. For "C:/Users/kim", the text
        // "C:/Users/kim/a" becomes "%USERPROFILE%/a", while "C:/Users/kim2" names another folder
        // and stays.
        if (ContinuesName(c)) {
          replace = false;
        } else if (c == '.') {
          // "home.d" names a sibling; "home." at the end of a sentence is the home folder.
          replace = after + 1 >= text.size() || !ContinuesName(static_cast<unsigned char>(text[after + 1]));
        }
      }
      if (replace) {
        out += "%USERPROFILE%";
        i = after;
        continue;
      }
    }
    // After no match, or one that was turned down, a single byte is copied and the scan resumes at
    // the next one.
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Expects the key in lower case already, as the caller passes it; "SIG" would not be found.
bool IsSecretQueryKey(std::string_view key) {
  if (key.substr(0, 6) == "x-amz-" || key.substr(0, 7) == "x-goog-") {
    return true;
  }
  // Matched as whole keys only, since these short words also occur inside harmless ones: "code" is
  // redacted, "postcode" is not.
  static constexpr std::array<std::string_view, 9> kExact = {"sig",  "key",           "code",   "jwt",     "auth",
                                                            "authorization", "apikey", "api_key", "api-key"};
  for (auto exact : kExact) {
    if (key == exact) return true;
  }
  // Matched anywhere in the key, so "access_token" and "client_secret" are both caught.
  static constexpr std::array<std::string_view, 5> kParts = {"token", "signature", "secret", "password", "credential"};
  for (auto part : kParts) {
    if (key.find(part) != std::string_view::npos) return true;
  }
  return false;
}

std::string RedactQuerySecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsQuerySeparator(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !IsQuerySeparator(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view word = text.substr(i, end - i);
    i = end;

    // A fragment after '#' is checked like a query, since it can carry parameters too.
    const std::size_t mark = word.find_first_of("?#");
    if (mark == std::string_view::npos) {
      out += word;
      continue;
    }
    bool secret = false;
    std::string_view rest = word.substr(mark + 1);
    // Looks at one parameter per turn until one is secret or none is left. In "page?a=1&sig=x",
    // "a" passes, then "sig" matches and the word becomes "page?[query redacted]".
    while (!secret) {
      const std::size_t cut = rest.find_first_of("&;?#");
      const std::string_view param = rest.substr(0, cut);
      const std::size_t eq = param.find('=');
      // A parameter without '=' or with nothing before it has no key to judge.
      if (eq != std::string_view::npos && eq > 0) {
        secret = IsSecretQueryKey(LowerAscii(param.substr(0, eq)));
      }
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    if (secret) {
      // Everything after the first mark goes, harmless parameters included; the address before it
      // stays readable.
      out += word.substr(0, mark + 1);
      out += "[query redacted]";
    } else {
      out += word;
    }
  }
  return out;
}

std::string RedactBearerTokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // "bearer" must start a word, so "forbearer x" is left alone.
    const bool wordStart = i == 0 || !IsNameChar(static_cast<unsigned char>(text[i - 1]));
    // The length test guarantees that text[i + 6], the blank after the word, can be read.
    if (wordStart && text.size() - i > 6 && LowerAscii(text.substr(i, 6)) == "bearer" &&
        (text[i + 6] == ' ' || text[i + 6] == '\t')) {
      std::size_t k = i + 6;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      std::size_t end = k;
      while (end < text.size() && !EndsBearerToken(static_cast<unsigned char>(text[end]))) ++end;
      // With nothing but blanks or an end character after "bearer" there is no token, and the text
      // is copied as it is.
      if (end > k) {
        // Keeps the word's own case and spacing: "Bearer abc, x" becomes "Bearer [redacted], x".
        out += text.substr(i, k - i);
        out += "[redacted]";
        i = end;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

bool LooksLikeJwt(std::string_view run) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Splits at every dot and keeps empty groups, so "a..b" gives three parts.
  for (;;) {
    const std::size_t dot = run.find('.', start);
    parts.push_back(run.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) {
    return false;
  }
  // Slides a window of three groups over the run, so a dotted word joined to the front or back of
  // a token does not hide it.
  for (std::size_t g = 0; g + 2 < parts.size(); ++g) {
    const auto& a = parts[g];
    const auto& b = parts[g + 1];
    const auto& c = parts[g + 2];
    // Here the first group needs at least 10 bytes and the second must not be empty; the third may
    // be.
    if (a.substr(0, 3) == "eyJ" && a.size() > 9 && !b.empty()) return true;
    // Without the "eyJ" start, all three groups need at least 16 bytes, which lets ordinary dotted
    // names such as "archive.tar.gz" through.
    if (a.size() > 15 && b.size() > 15 && c.size() > 15) return true;
  }
  return false;
}

std::string RedactJwts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsNameChar(c) && c != '.') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (IsNameChar(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    const std::string_view run = text.substr(i, end - i);
    // The run is replaced as a whole, including any dotted text attached to the token.
    if (LooksLikeJwt(run)) {
      out += "[jwt redacted]";
    } else {
      out += run;
    }
    i = end;
  }
  return out;
}

std::string RedactLogText(std::string_view text, const std::vector<std::string>& homeFolders) {
  std::string out(text);
  // Each pass works on the result of the last, so a folder found by one candidate is already gone
  // for the next.
  for (const auto& home : homeFolders) {
    out = RedactHomeFolder(out, home);
  }
  out = RedactQuerySecrets(out);
  // Runs before the JWT step, so a JWT after "bearer" becomes "[redacted]" and not "[jwt
  // redacted]".
  out = RedactBearerTokens(out);
  return RedactJwts(out);
}

}  // namespace Korvane
