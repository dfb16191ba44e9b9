/*
 * Each function works on text the caller owns and keeps no state. The trimming functions return
 * views into their argument, valid only while that text lives; proper_case rewrites its argument
 * in place and upper_case returns a copy.
 */
#include "driver/text_rules.hpp"

#include <algorithm>

#include "msgbase/shown_text.hpp"
#include "platform/ascii.hpp"

namespace vornak {

std::string_view strip_spaces(std::string_view text) {
  return platform::without_trailing(platform::without_leading(text, platform::is_blank),
                                    platform::is_blank);
}

std::string_view chop_newline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

void proper_case(std::string& text) {
  bool word_start = true;
  for (char& c : text) {
    c = word_start ? platform::to_capital(c) : platform::to_small_letter(c);
    word_start = platform::is_blank(c);
  }
}

std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = platform::to_capital(c);
  return result;
}

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_control_byte);
}

std::int16_t conference_number_from(const char* text) {
  while (platform::is_c_white_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Held at NO_CONFERENCE_BEYOND once past the range, so that no digit string wraps around.
  constexpr std::uint32_t NO_CONFERENCE_BEYOND = 32769;
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<std::uint32_t>(*text - '0');
    // 65537 is held at 32769 on its last digit. From there one more digit makes at most 327699
    // before the cap applies again, well inside 32 bits.
    if (value > NO_CONFERENCE_BEYOND) value = NO_CONFERENCE_BEYOND;
  }
  // The negative side reaches one further, so -32768 is kept; 32769 exceeds both limits, so a
  // capped value gives 0 with either sign.
  if (negative)
    return value > 32768 ? 0 : static_cast<std::int16_t>(-static_cast<std::int32_t>(value));
  return value > 32767 ? 0 : static_cast<std::int16_t>(value);
}

}  // namespace vornak
