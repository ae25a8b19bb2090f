#include "base/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vh {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// g++ 12 sees a false overlap in std::string copying a one-character literal (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Result<std::uint64_t> parse_number(std::string_view part, const char* what) {
  if (part.empty()) return fail(std::string("empty ") + what + " version number");
  if (!all_digits(part))
    return fail(std::string("invalid character in ") + what + " version number " + quoted(part));
  if (part.size() > 1 && part[0] == '0') {
    return fail(std::string("invalid leading zero in ") + what + " version number " + quoted(part));
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail(std::string("value of ") + what + " version number exceeds u64::MAX");
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    out.push_back(
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Pre-release identifiers: non-empty, [0-9A-Za-z-], numeric ones without leading zeros.
// Build identifiers: the same characters, leading zeros allowed.
Status check_identifiers(std::string_view s, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return fail(std::string("empty identifier segment in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return fail(std::string("invalid character in ") + what + " identifier " + quoted(id));
    }
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return fail(std::string("invalid leading zero in pre-release identifier ") + quoted(id));
    }
  }
  return {};
}

// Numeric identifiers compare by value, whatever their length: leading zeros (allowed in build
// metadata only) are skipped, then the longer digit run is the larger number.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const std::size_t nz = s.find_first_not_of('0');
    return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
  };
  const std::string_view sa = strip(a), sb = strip(b);
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  return sa.compare(sb) <=> 0;
}

// Identifier lists, compared one by one: numeric identifiers numerically and below alphanumeric
// ones, alphanumeric ones bytewise; on an equal prefix the shorter list ranks first. Ties left by
// numeric equality ("01" and "1" in build metadata) fall back to the bytes, so that the order
// agrees with equality.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto ia = split_dots(a), ib = split_dots(b);
  const std::size_t n = std::min(ia.size(), ib.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool na = all_digits(ia[i]), nb = all_digits(ib[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) {
      c = compare_numeric(ia[i], ib[i]);
    } else if (na != nb) {
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = ia[i].compare(ib[i]) <=> 0;
    }
    if (c != 0) return c;
  }
  if (ia.size() != ib.size()) return ia.size() <=> ib.size();
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer v;
  std::string_view rest = text;
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (auto ok = check_identifiers(v.build, false); !ok) return ok.failure();
    rest = rest.substr(0, plus);
  }
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (auto ok = check_identifiers(v.pre, true); !ok) return ok.failure();
    rest = rest.substr(0, dash);
  }
  const auto parts = split_dots(rest);
  if (parts.size() != 3) {
    return fail("expected major.minor.patch, found " + quoted(rest));
  }
  static constexpr const char* kNames[] = {"major", "minor", "patch"};
  std::uint64_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], kNames[i]);
    if (!n) return n.failure();
    numbers[i] = n.value();
  }
  v.major = numbers[0];
  v.minor = numbers[1];
  v.patch = numbers[2];
  return v;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// Order: major, minor, patch; then the pre-release, where a version without one ranks above any
// with one (1.0.0-rc.1 < 1.0.0); then the build metadata, compared like the pre-release except
// that a version without build metadata ranks below any with it (1.0.0 < 1.0.0+1). semver.org
// leaves build metadata out of precedence; ordering by it as well keeps the order total and in
// line with equality, which compares every field.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre.empty()) {
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  }
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (!a.build.empty()) return compare_identifiers(a.build, b.build);
  return std::strong_ordering::equal;
}

bool operator==(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
         a.build == b.build;
}

}  // namespace vh
