/*
 * Turns capture time text into a single canonical spelling, or rejects it. The work goes from the
 * outside in: separators are normalised, a zone is split off the end, then a fraction, and what
 * remains must have one of two fixed lengths, so fields can be read at fixed positions. The
 * checked text is returned with its zone put back, and the canonical test simply compares that
 * result with the input.
 */
#include "apps/photos/src/capture_time.h"

namespace photos {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of `count` digits at `at`, or -1 when one is not a digit.
int digits(std::string_view s, size_t at, size_t count) {
  // Guards the reads below; a field running past the end counts as invalid, just like a non-digit.
  if (at + count > s.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!is_digit(s[i])) return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, since it indexes the table; is_valid_date checks that first.
int month_length(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool is_valid_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  return day <= month_length(year, month);
}

std::optional<std::string> canonical_capture_time(std::string_view input) {
  if (input.size() > 128) return std::nullopt;
  for (unsigned char c : input) {
    if (c < 0x20 || c >= 0x7f) return std::nullopt;  // control or not ASCII
  }
  std::string text(input);
  // The length test comes first because index 7 is read. Both colons must be present, so mixed
  // separators stay as they are and fail the date check.
  if (text.size() > 7 && text[4] == ':' && text[7] == ':') text[4] = text[7] = '-';
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  if (text.size() == 10) return is_valid_date(text) ? std::optional(text) : std::nullopt;

  enum class Zone { kNone, kUtc, kOffset } zone = Zone::kNone;
  std::string offset;
  if (!text.empty() && text.back() == 'Z') {
    zone = Zone::kUtc;
    // In "2024-05-01T10:20:30+02:00" the sign is sixth from the end and the colon third from the
    // end.
    text.pop_back();
  } else if (text.size() > 5 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
             text[text.size() - 3] == ':') {
    zone = Zone::kOffset;
    offset = text.substr(text.size() - 6);
    text.resize(text.size() - 6);
  }

  if (text.size() < 16 || !is_valid_date(std::string_view(text).substr(0, 10)) || text[10] != 'T') {
    return std::nullopt;
  }
  std::string_view body = text;
  if (auto dot = body.find('.'); dot != std::string_view::npos) {
    std::string_view fraction = body.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    for (char c : fraction) {
      if (!is_digit(c)) return std::nullopt;
    }
    body = body.substr(0, dot);
  }
  // Sixteen characters end at the minutes, nineteen at the seconds. Any other length leaves here,
  // which also makes the reads at 13 and beyond valid.
  if (body.size() == 16) {
    if (zone != Zone::kNone) return std::nullopt;
  } else if (body.size() != 19 || body[16] != ':') {
    return std::nullopt;
  }
  if (body[13] != ':') return std::nullopt;
  int hour = digits(body, 11, 2), minute = digits(body, 14, 2);
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60) return std::nullopt;
  if (body.size() == 19) {
    int second = digits(body, 17, 2);
    if (second < 0 || second >= 60) return std::nullopt;
  }

  if (zone == Zone::kOffset) {
    int offset_hour = digits(offset, 1, 2), offset_minute = digits(offset, 4, 2);
    if (offset_hour < 0 || offset_hour >= 24 || offset_minute < 0 || offset_minute >= 60) {
      return std::nullopt;
    }
    if (offset == "+00:00" || offset == "-00:00") zone = Zone::kUtc;
  }
  if (zone == Zone::kUtc) return text + "Z";
  if (zone == Zone::kOffset) return text + offset;
  return text;
}

bool is_canonical_capture_time(std::string_view text) {
  auto canonical = canonical_capture_time(text);
  return canonical && *canonical == text;
}

}  // namespace photos
