/*
 * Implements two byte-wise glob matchers that share no state. The compiled pattern supports
 * classes and escapes; validate checks it once so that matching can trust its shape. The recursive
 * glob_match knows only stars and "?", and its single star stops at a separator. match_class
 * serves the compiled form for both checking and matching.
 */
#include "base/glob.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace vh {
namespace {

// Matches the class that starts after "[" at `pos` against `c`; returns the position after its
// "]" and whether `c` is in it, or nothing when the class does not close.
struct ClassMatch {
  std::size_t end;
  bool matched;
};

std::optional<ClassMatch> match_class(std::string_view p, std::size_t pos, unsigned char c) {
  bool negate = false;
  if (pos < p.size() && (p[pos] == '!' || p[pos] == '^')) {
    negate = true;
    ++pos;
  }
  bool matched = false;
  bool first = true;
  while (pos < p.size()) {
    // A "]" right after the opening (or its negation) is a member, not the end.
    if (p[pos] == ']' && !first) return ClassMatch{pos + 1, matched != negate};
    first = false;
    unsigned char lo = static_cast<unsigned char>(p[pos]);
    if (lo == '\\') {
      if (pos + 1 >= p.size()) return std::nullopt;
      lo = static_cast<unsigned char>(p[++pos]);
    }
    ++pos;
    unsigned char hi = lo;
    // A "-" followed by anything but "]" makes a range; in "[a-]" the "-" is left for the next
    // pass as a member, so the class holds 'a' and '-'.
    if (pos + 1 < p.size() && p[pos] == '-' && p[pos + 1] != ']') {
      hi = static_cast<unsigned char>(p[pos + 1]);
      if (hi == '\\') {
        if (pos + 2 >= p.size()) return std::nullopt;
        hi = static_cast<unsigned char>(p[pos + 2]);
        ++pos;
      }
      pos += 2;
    }
    // A reversed range such as "z-a" matches nothing, since lo is above hi.
    if (lo <= c && c <= hi) matched = true;
  }
  // Running off the end without a "]" means the class never closed.
  return std::nullopt;
}

Status validate(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      if (i + 1 >= p.size())
        return fail("invalid glob pattern \"" + std::string(p) + "\": dangling escape");
      ++i;
    } else if (p[i] == '[') {
      // The byte passed is irrelevant here; only whether and where the class closes is used.
      auto cls = match_class(p, i + 1, 0);
      if (!cls)
        return fail("invalid glob pattern \"" + std::string(p) + "\": unclosed character class");
      // Skips the whole class so a "[" or "\" inside it is not read again; the loop's ++i lands on
      // the byte after "]".
      i = cls->end - 1;
    }
  }
  return {};
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  // Only validated patterns are built, which matches relies on when it reads the byte after a "\"
  // without a bounds check.
  if (auto ok = validate(pattern); !ok) return ok.failure();
  return GlobPattern(std::string(pattern));
}

// Iterative matching with one backtrack point per "*": linear in practice, never exponential.
bool GlobPattern::matches(std::string_view text) const {
  const std::string_view p = pattern_;
  std::size_t pi = 0, ti = 0;
  std::size_t star_pi = std::string_view::npos, star_ti = 0;
  while (ti < text.size()) {
    if (pi < p.size()) {
      const char pc = p[pi];
      if (pc == '*') {
        // Remembers where to resume: after a later mismatch the star swallows one more text byte
        // and the pattern restarts just past it.
        star_pi = ++pi;
        star_ti = ti;
        continue;
      }
      if (pc == '?') {
        ++pi;
        ++ti;
        continue;
      }
      if (pc == '[') {
        auto cls = match_class(p, pi + 1, static_cast<unsigned char>(text[ti]));
        // A class that does not hold the byte falls through to backtracking, like a failed
        // literal.
        if (cls && cls->matched) {
          pi = cls->end;
          ++ti;
          continue;
        }
      } else {
        const char literal = pc == '\\' ? p[pi + 1] : pc;
        if (literal == text[ti]) {
          pi += pc == '\\' ? 2 : 1;
          ++ti;
          continue;
        }
      }
    }
    // Example: "*b" on "ab": 'b' fails against 'a', star_ti moves to 1, and then 'b' matches.
    if (star_pi == std::string_view::npos) return false;
    pi = star_pi;
    ti = ++star_ti;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool glob_match(std::string_view pattern, std::string_view text, char separator) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    // Two leading stars cross separators, while one stops at the first separator.
    const bool any = pattern.size() > 1 && pattern[1] == '*';
    const std::string_view rest = pattern.substr(any ? 2 : 1);
    // Try every split; patterns are short, so the backtracking stays cheap.
    for (std::size_t taken = 0; taken <= text.size(); ++taken) {
      if (glob_match(rest, text.substr(taken), separator)) return true;
      // A single star may take text up to a separator but not past it: with '/', "*c" fails on
      // "a/c" because the loop breaks at taken 1.
      if (taken < text.size() && !any && separator != '\0' && text[taken] == separator) break;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] == '?') {
    // "?" takes any one byte except the separator.
    if (separator != '\0' && text[0] == separator) return false;
  } else if (pattern[0] != text[0]) {
    return false;
  }
  return glob_match(pattern.substr(1), text.substr(1), separator);
}

}  // namespace vh
