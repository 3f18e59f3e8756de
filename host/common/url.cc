/*
 * Turns link text into a serialized Url, or nullopt at the first rule it breaks.
 * parse_https_or_mailto cleans the input and settles the scheme, then parse_rest consumes the
 * remainder from the front: authority, path, then query and fragment, each step relying on the
 * previous one having removed its part. Whether the scheme is special is passed down as a flag
 * that decides if a backslash separates, how the host is read and which characters are escaped.
 * Hosts go through separate domain, IPv4 and IPv6 parsers that return a normalized text form.
 */
#include "host/common/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/common/text.h"
#include "host/common/utf8.h"

namespace vorn::url {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Expects a character that passed is_hex; other input gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// Percent-encode sets, beyond C0 controls and bytes above 0x7E (always encoded).
constexpr std::string_view kFragmentSet = " \"<>`";
constexpr std::string_view kQuerySet = " \"#<>";
constexpr std::string_view kSpecialQuerySet = " \"#<>'";
constexpr std::string_view kPathSet = " \"#<>?^`{}";
constexpr std::string_view kUserinfoSet = " \"#<>?^`{}/:;=@[\\]|";

// Appends to `out` byte by byte, so a multi-byte character becomes one escape per byte: "é" (C3
// A9) gives "%C3%A9". None of the sets holds '%', so escapes already in the input pass through and
// are not encoded twice.
void percent_encode(std::string& out, std::string_view in, std::string_view set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : in) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b > 0x7E || set.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
}

// Makes a single pass: "%2541" gives "%41", not "A". A '%' without two hex digits after it is kept
// literally. The result may be any bytes, which is why parse_special_host runs it through
// utf8_lossy.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Invalid UTF-8 becomes U+FFFD, as the standard's "UTF-8 decode without BOM".
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  for (size_t pos = 0; pos < bytes.size();)
    vorn::utf8::append(out, vorn::utf8::decode_next(bytes, pos));
  return out;
}

// ---- IPv4

// One IPv4 part: decimal, 0x-hex or 0-octal. nullopt when not a number.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    // A lone "0" is too short for this branch and reads as decimal zero, while "0x" loses both
    // characters and reads as zero with no digits left.
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : s) {
    int digit = radix == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap lies above the largest 32-bit address, so a capped part still fails the range checks
    // in parse_ipv4, and multiplying it by the radix cannot overflow 64 bits.
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;  // saturate: already too big
  }
  return value;
}

// Returns at least one part, even for empty input, so callers may use back() unchecked. A trailing
// separator yields an empty last part: "a." gives "a" and "".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Decides whether a host must be an IPv4 address, looking at the last label and ignoring one
// trailing dot. All-digit labels count even when ipv4_number refuses them: "a.09" is bad octal,
// yet it is sent to parse_ipv4 and rejected there instead of passing as a domain.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n parts the last may use 5 - n bytes: below 256 for four parts, below 2^32 for one.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// ---- IPv6 (the text between the brackets)

std::optional<std::array<uint16_t, 8>> parse_ipv6_pieces(std::string_view in) {
  // Pieces start at zero, so the gap left by "::" needs no filling; the swaps at the end only move
  // the pieces that follow it.
  std::array<uint16_t, 8> address{};
  size_t piece = 0, p = 0;
  // Index of the first piece after "::", also the sign that one was seen, since a second is
  // refused.
  std::optional<size_t> compress;
  // Reads past the end yield NUL, which is neither a hex digit, a colon nor a dot, so the
  // lookahead below needs no bounds checks.
  auto at = [&](size_t i) { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes up one piece of its own, so at least one zero piece stands for it.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && p < in.size() && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // A dot means the digits just read as hex belong to an embedded IPv4 address, so they are
    // rewound and read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      // The address fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            // A part that begins with 0 may have no more digits: "0" is accepted and "01" is not.
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share a piece, the first moving up into the high byte: 1.2 gives
        // 0x0102.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something; "::" at the end is handled at the top of the
      // loop instead.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first. For "1::2" the 1 is piece 0, the gap
    // piece 1 and the 2 piece 2; one swap puts the 2 in piece 7 and leaves zeros between. Without
    // "::" exactly eight pieces are required.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Writes lower-case hex without leading zeros, inside brackets. The strict comparison keeps the
// earlier of two equal runs, and the starting length of 1 leaves a single zero written as "0".
std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  size_t best = 8, best_len = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A piece before the run has already written its own colon, so only one more is needed; at
      // the start both are. Thus 1,0,0,0,0,0,0,2 gives "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    uint16_t v = a[i];
    // Runs at least once so that zero still produces a digit.
    do {
      hex.insert(hex.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += hex;
    if (i != 7) out += ':';
  }
  return out + "]";
}

std::optional<std::string> parse_ipv6(std::string_view bracketed) {
  if (bracketed.size() < 2 || bracketed.back() != ']') return std::nullopt;
  auto pieces = parse_ipv6_pieces(bracketed.substr(1, bracketed.size() - 2));
  if (!pieces) return std::nullopt;
  return serialize_ipv6(*pieces);
}

// ---- domains

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 with the standard's flags: CheckBidi, CheckJoiners, nontransitional;
// hyphen and DNS-length checks off.
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  // Opened on the first call and shared afterwards. If ICU fails to open it, the null pointer is
  // kept and each later call returns nullopt.
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? made : nullptr);
  }();
  // The size limit keeps both the input length and the output buffer of four times that plus 64
  // within the int32_t lengths ICU takes.
  if (!idna || domain.size() > (1u << 20)) return std::nullopt;
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length =
      uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                             out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // A result too long for the buffer is a failure status too, so a truncated name is not returned.
  // Errors in kIgnored alone do not reject the domain.
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

// Plain ASCII names only need lower-casing and skip ICU. A label starting with "xn--" in either
// case goes through ICU even when all ASCII, because its encoded content has to be validated.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  bool punycode = false;
  for (auto label : split(domain, '.')) {
    punycode = punycode || (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' &&
                            label[2] == '-' && label[3] == '-');
  }
  if (ascii && !punycode) {
    std::string out = domain;
    for (char& c : out) c = lower(c);
    return out;
  }
  return uts46_to_ascii(domain);
}

// The explicit length is required: the set begins with NUL, where a length taken from the C string
// would stop at zero.
constexpr std::string_view kForbiddenHost = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

bool forbidden_domain_char(char c) {
  auto b = static_cast<unsigned char>(c);
  return b <= 0x1F || c == '%' || b == 0x7F || kForbiddenHost.find(c) != std::string_view::npos;
}

// The order matters. Decoding and IDNA mapping come first, so a forbidden character hidden by an
// escape is still found: "a%2Fb" becomes "a/b" and is refused. The IPv4 test also has to see the
// mapped text, since mapping can produce digits and dots.
std::optional<std::string> parse_special_host(std::string_view input) {
  if (!input.empty() && input[0] == '[') return parse_ipv6(input);
  auto ascii = domain_to_ascii(utf8_lossy(percent_decode(input)));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii) {
    if (forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Does no decoding or case folding. '%' is allowed here, unlike in a domain, and an empty host
// gives an empty string rather than failure.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (!input.empty() && input[0] == '[') return parse_ipv6(input);
  for (char c : input) {
    if (kForbiddenHost.find(c) != std::string_view::npos) return std::nullopt;
  }
  std::string out;
  percent_encode(out, input, "");
  return out;
}

// ---- the state machine, for the two schemes

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// The longest spelling is "%2e%2e", hence the bound of six. Escaped dots count as dots, in either
// case.
bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool is_path_separator(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Authority (credentials, host, port) from `rest`, which it advances past it.
bool parse_authority(std::string_view& rest, bool special, Url& url) {
  size_t end = 0;
  while (end < rest.size() && rest[end] != '?' && rest[end] != '#' &&
         !is_path_separator(rest[end], special)) {
    ++end;
  }
  std::string_view authority = rest.substr(0, end);
  rest.remove_prefix(end);
  // Earlier '@' signs belong to the credentials and come out as %40: "a@b@c" gives username
  // "a%40b" and host "c".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
    // Only the first colon separates; later ones stay in the password as %3A. Without a colon,
    // npos makes the whole text the username.
    auto colon = userinfo.find(':');
    percent_encode(url.username, userinfo.substr(0, colon), kUserinfoSet);
    if (colon != std::string_view::npos) {
      percent_encode(url.password, userinfo.substr(colon + 1), kUserinfoSet);
    }
  }
  bool in_brackets = false;
  size_t host_end = 0;
  // Colons inside brackets are part of an IPv6 address, so the port can only start after the
  // closing bracket.
  for (; host_end < authority.size(); ++host_end) {
    char c = authority[host_end];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if (c == ':' && !in_brackets) break;
  }
  std::string_view host = authority.substr(0, host_end);
  // A special URL needs a host. A non-special one may leave it empty, but not in front of a port.
  if (host.empty() && (special || host_end < authority.size())) return false;
  auto parsed = special ? parse_special_host(host) : parse_opaque_host(host);
  if (!parsed) return false;
  url.host = std::move(*parsed);
  if (host_end < authority.size()) {
    std::string_view port = authority.substr(host_end + 1);
    uint32_t value = 0;
    for (char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
      // Checked after each digit, so a long run of digits cannot overflow the value; leading zeros
      // are harmless.
      if (value > 65535) return false;
    }
    // "host:" with nothing after the colon leaves the port absent, as does 443 for https.
    if (!port.empty() && !(special && value == 443)) url.port = static_cast<uint16_t>(value);
  }
  return true;
}

// Expects the path without its opening slash and adds one before each segment. Dot segments are
// resolved on the way, and ".." at the root has no effect. One at the end leaves an empty segment,
// keeping the trailing slash: "a/b/.." gives "/a/". An empty path gives "/".
void parse_path(std::string_view path, bool special, Url& url) {
  std::vector<std::string> segments;
  std::string buffer;
  // The extra pass at path.size() closes the last segment.
  for (size_t i = 0; i <= path.size(); ++i) {
    bool at_end = i == path.size();
    if (at_end || is_path_separator(path[i], special)) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (at_end) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (at_end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
    } else {
      percent_encode(buffer, path.substr(i, 1), kPathSet);
    }
  }
  for (const auto& s : segments) url.path += "/" + s;
}

// Expects `rest` to be empty or to start with '?' or '#', as parse_rest leaves it. A '?' after the
// '#' is therefore fragment text. A bare "?" or "#" gives a present but empty value, distinct from
// an absent one.
void parse_query_and_fragment(std::string_view rest, bool special, Url& url) {
  auto hash = rest.find('#');
  if (!rest.empty() && rest[0] == '?') {
    url.query.emplace();
    // The count is hash - 1 because the text starts after the '?': in "?q#f" the hash is at 2 and
    // one character is taken.
    percent_encode(*url.query, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                   special ? kSpecialQuerySet : kQuerySet);
  }
  if (hash != std::string_view::npos) {
    url.fragment.emplace();
    percent_encode(*url.fragment, rest.substr(hash + 1), kFragmentSet);
  }
}

std::optional<Url> parse_rest(std::string_view rest, Url url) {
  const bool special = url.scheme == "https";
  bool has_authority = special || rest.starts_with("//");
  bool opaque = !has_authority && !rest.starts_with("/");
  if (special) {
    while (!rest.empty() && is_path_separator(rest[0], true)) rest.remove_prefix(1);
  } else if (has_authority) {
    rest.remove_prefix(2);
  }
  if (has_authority && !parse_authority(rest, special, url)) return std::nullopt;
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(path.size());
  if (opaque) {
    percent_encode(url.path, path, "");
  } else if (special || !path.empty() || !has_authority) {
    // The path state starts after the slash that opens the path.
    if (!path.empty() && is_path_separator(path[0], special)) path.remove_prefix(1);
    parse_path(path, special, url);
  }
  parse_query_and_fragment(rest, special, url);
  return url;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::optional<Url> parse_https_or_mailto(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // Tabs and newlines go before the scheme is read, so they may even split it. The views below
  // point into this string, which must outlive parse_rest.
  std::string cleaned;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  std::string_view s = cleaned;
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  size_t colon = 1;
  while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' ||
                              s[colon] == '-' || s[colon] == '.')) {
    ++colon;
  }
  if (colon == s.size() || s[colon] != ':') return std::nullopt;
  Url url;
  for (char c : s.substr(0, colon)) url.scheme += lower(c);
  if (url.scheme != "https" && url.scheme != "mailto") return std::nullopt;
  return parse_rest(s.substr(colon + 1), std::move(url));
}

}  // namespace vorn::url
