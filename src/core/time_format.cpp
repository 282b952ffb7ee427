/*
 * Converts system clock times to RFC 3339 text and back. The writer splits the time into a
 * calendar day and a time of day, both in UTC. The reader walks the text once with a shared
 * position, which the digit and separator helpers advance only on success; it then checks the date
 * and time ranges and subtracts the offset. Text left over at the end makes it fail.
 */
#include "core/time_format.h"

#include <fmt/format.h>

namespace core {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string format_rfc3339(system_clock::time_point when) {
  const auto ns = time_point_cast<nanoseconds>(when);
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one second
  // before the epoch gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{ns - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  const long long frac = tod.subseconds().count();
  if (frac != 0) {
    // The padding keeps leading zeros: 5'000'000 ns gives ".005", and 1'500'000 ns gives
    // ".001500".
    if (frac % 1'000'000 == 0) {
      out += fmt::format(".{:03}", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      out += fmt::format(".{:06}", frac / 1'000);
    } else {
      out += fmt::format(".{:09}", frac);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<system_clock::time_point> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d)) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !read_digits(text, pos, 2, s)) {
    return std::nullopt;
  }
  long long frac_ns = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    // The weight of the first digit in nanoseconds: ".25" adds 200'000'000 and 50'000'000. After
    // nine digits it reaches zero.
    long long scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits beyond nanoseconds cannot be represented and are dropped.
      if (digits < 9) frac_ns += (text[pos] - '0') * scale;
      scale /= 10;
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
  }
  int offset_minutes = 0;
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!read_digits(text, pos, 2, oh) || !expect(text, pos, ':') || !read_digits(text, pos, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // A leap second's 60 is accepted on any minute, and the sum below carries it over: 23:59:60
  // becomes 00:00:00 of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{frac_ns};
  // Local time runs ahead of UTC by the offset, hence the subtraction: 12:00:00+02:00 becomes
  // 10:00:00 UTC.
  return time_point_cast<system_clock::duration>(local - minutes{offset_minutes});
}

}  // namespace core
