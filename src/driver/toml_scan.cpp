#include "driver/toml_scan.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vornak {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// A run of this many quotes closes a multi-line string: the three of the delimiter, and up to two
// that TOML lets a string end with.
constexpr std::size_t MOST_CLOSING_QUOTES = 5;

// The length of the UTF-8 sequence at the start of bytes, with its code point; 0 where it is
// none: a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short.
std::size_t utf8_sequence(std::string_view bytes, char32_t& code) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The range of the second byte, which rules out the overlong forms, the surrogates and what
  // lies beyond U+10FFFF; every later byte is 0x80..0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    const unsigned char next = byte(at);
    if (next < (at == 1 ? low : 0x80) || next > (at == 1 ? high : 0xBF)) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

std::string hex_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string code_point(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

// The grammar of TOML's values that no quote or bracket opens. toml++ reads such a value by
// guessing its type from the characters ahead and then asserting what the guess implies
// ("1979-05-27Tx" fails an assertion in its reading of a time): it is given only values of the
// grammar.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Digits of the kind, an underscore only between two of them; at least one digit.
bool digits_between_underscores(std::string_view text, bool (*digit)(char)) {
  if (text.empty() || !digit(text.front()) || !digit(text.back())) return false;
  for (std::size_t at = 1; at < text.size(); ++at)
    if (!digit(text[at]) && !(text[at] == '_' && digit(text[at - 1]) && digit(text[at + 1])))
      return false;
  return true;
}

std::string_view without_sign(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return text;
}

// A decimal integer: no leading zero but for 0 itself.
bool is_decimal(std::string_view text) {
  const std::string_view digits = without_sign(text);
  if (digits.size() > 1 && digits.front() == '0') return false;
  return digits_between_underscores(digits, is_digit);
}

bool is_integer(std::string_view text) {
  if (text.size() > 2 && text[0] == '0') {
    const std::string_view digits = text.substr(2);
    if (text[1] == 'x') return digits_between_underscores(digits, is_hex_digit);
    if (text[1] == 'o')
      return digits_between_underscores(digits, [](char c) { return c >= '0' && c <= '7'; });
    if (text[1] == 'b')
      return digits_between_underscores(digits, [](char c) { return c == '0' || c == '1'; });
  }
  return is_decimal(text);
}

bool is_float(std::string_view text) {
  const std::string_view unsigned_part = without_sign(text);
  if (unsigned_part == "inf" || unsigned_part == "nan") return true;
  const std::size_t exponent = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, exponent);
  if (exponent != std::string_view::npos &&
      !digits_between_underscores(without_sign(text.substr(exponent + 1)), is_digit))
    return false;
  const std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos)
    return exponent != std::string_view::npos && is_decimal(mantissa);
  return is_decimal(mantissa.substr(0, point)) &&
         digits_between_underscores(mantissa.substr(point + 1), is_digit);
}

// The characters of text against a pattern in which 'd' stands for a digit.
bool matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at)
    if (pattern[at] == 'd' ? !is_digit(text[at]) : text[at] != pattern[at]) return false;
  return true;
}

bool is_date(std::string_view text) {
  return matches(text, "dddd-dd-dd");
}

// HH:MM:SS with a fraction of a second if need be, and with an offset where allowed.
bool is_time(std::string_view text, bool offset_allowed) {
  if (!matches(text.substr(0, 8), "dd:dd:dd")) return false;
  text.remove_prefix(8);
  if (text.starts_with('.')) {
    std::size_t digits = 1;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    if (digits == 1) return false;
    text.remove_prefix(digits);
  }
  if (text.empty()) return true;
  if (!offset_allowed) return false;
  return text == "Z" || text == "z" ||
         ((text[0] == '+' || text[0] == '-') && matches(text.substr(1), "dd:dd"));
}

bool is_date_time(std::string_view text) {
  if (text.size() < 11 || !is_date(text.substr(0, 10))) return false;
  const char between = text[10];
  return (between == 'T' || between == 't' || between == ' ') && is_time(text.substr(11), true);
}

bool is_bare_value(std::string_view text) {
  return text == "true" || text == "false" || is_integer(text) || is_float(text) || is_date(text) ||
         is_time(text, false) || is_date_time(text);
}

// One pass over the text, as a TOML lexer sees it: in a string (of which of the four kinds), in
// a comment, or outside both; and outside, whether a key, a table header or a value is being
// read, so that the levels can be counted: one for each segment of a header and of a key, one
// for each array and inline table opened. A file that toml++ would refuse may be counted wrongly
// after the place of its first fault, which toml++ never reads past.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<TomlScanFault> run() {
    if (text_.size() > MOST_CONFIGURATION_BYTES)
      return TomlScanFault{0, 0, CONFIGURATION_TOO_LARGE};
    if (text_.starts_with(BYTE_ORDER_MARK)) at_ = BYTE_ORDER_MARK.size();
    while (at_ < text_.size() && !fault_) {
      switch (lexing_) {
        case Lexing::outside:
          outside();
          break;
        case Lexing::bare_value:
          in_bare_value();
          break;
        case Lexing::comment:
          in_comment();
          break;
        case Lexing::basic:
        case Lexing::literal:
          in_one_line_string();
          break;
        case Lexing::multi_line_basic:
        case Lexing::multi_line_literal:
          in_multi_line_string();
          break;
      }
    }
    if (!fault_ && lexing_ == Lexing::bare_value) end_bare_value();
    return fault_;
  }

 private:
  // A bare value is one that no quote or bracket opens: a number, a date, true, inf. toml++ reads
  // up to 127 characters ahead of its start for what ends it (a blank, a line end, "]", "}", ","
  // or "#"), quotes included, and asks of each whether it is a blank.
  enum class Lexing {
    outside,
    bare_value,
    comment,
    basic,
    literal,
    multi_line_basic,
    multi_line_literal
  };
  // Where outside a string the lexer is: at a line's start (a key or a table header may begin),
  // where a key of an inline table may begin, in a key, just after a table header's first "[",
  // where its name may begin, in the name, or anywhere else (a value, or what follows a value or
  // a header).
  enum class Place { line_start, key_start, key, header_opened, header_start, header, value };
  struct Open {
    bool inline_table = false;  // or an array
    int levels_outside = 0;     // the levels where it was opened
  };

  unsigned char byte(std::size_t offset = 0) const {
    return static_cast<unsigned char>(text_[at_ + offset]);
  }
  bool has(std::size_t offset) const { return at_ + offset < text_.size(); }

  // Past one character of count bytes.
  void step(std::size_t count = 1) {
    at_ += count;
    ++column_;
  }
  void new_line() {
    ++at_;
    ++line_;
    column_ = 1;
  }
  void fail(std::string what) { fault_ = TomlScanFault{line_, column_, std::move(what)}; }

  void deeper(int levels) {
    levels_ = levels;
    if (levels_ > MOST_CONFIGURATION_LEVELS)
      fail("nested deeper than " + std::to_string(MOST_CONFIGURATION_LEVELS) +
           " levels of tables, keys, arrays and inline tables");
  }

  // A key begins here: its first segment is one level below the table it is in.
  void begin_key() {
    const int table = open_.empty() ? header_levels_ : open_.back().levels_outside + 1;
    place_ = Place::key;
    deeper(table + 1);
  }

  // A character beyond ASCII, which must be whole UTF-8, and is allowed only where allowed.
  void beyond_ascii(const char* where) {
    char32_t code = 0;
    const std::size_t length = utf8_sequence(text_.substr(at_), code);
    if (length == 0) return fail("invalid UTF-8 (byte " + hex_byte(byte()) + ")" + where);
    if (lexing_ == Lexing::outside || lexing_ == Lexing::bare_value)
      return fail(code_point(code) +
                  " outside a string or a comment (TOML allows characters beyond ASCII only "
                  "there)");
    step(length);
  }

  void begin_string(char quote) {
    if (place_ == Place::line_start || place_ == Place::key_start) begin_key();
    if (place_ == Place::header_opened || place_ == Place::header_start) place_ = Place::header;
    if (has(2) && byte(1) == quote && byte(2) == quote) {
      lexing_ = quote == '"' ? Lexing::multi_line_basic : Lexing::multi_line_literal;
      for (int n = 0; n < 3; ++n) step();
      return;
    }
    lexing_ = quote == '"' ? Lexing::basic : Lexing::literal;
    step();
  }

  void outside() {
    const unsigned char c = byte();
    if ((place_ == Place::header_opened || place_ == Place::header_start) && !header_may_go_on(c))
      return fail("a table header's name must begin with a letter, a digit, '_', '-' or a quote");
    if (c >= 0x80) return beyond_ascii("");
    switch (c) {
      case ' ':
      case '\t':
        if (place_ == Place::header_opened) place_ = Place::header_start;
        return step();
      case '\n':
        if (open_.empty()) place_ = Place::line_start;
        return new_line();
      case '\r':
        if (has(1) && byte(1) == '\n') return step();
        return fail("a carriage return that no line feed follows");
      case '#':
        lexing_ = Lexing::comment;
        return step();
      case '"':
      case '\'':
        return begin_string(static_cast<char>(c));
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
      return fail("control character " + hex_byte(c) + " outside a string or a comment");
    punctuation(static_cast<char>(c));
    if (!fault_) step();
  }

  // toml++ takes the first character of a table header's name that is not a blank (or the
  // second "[" of an array of tables) for the start of a key without looking: anything else there
  // fails its assertion. A "]" there is an empty name, which it reports.
  bool header_may_go_on(unsigned char c) const {
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == ']' ||
           (c == '[' && place_ == Place::header_opened) || is_bare_key_character(c);
  }
  static bool is_bare_key_character(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  }

  // What a printable ASCII character outside a string does to the place and the levels.
  void punctuation(char c) {
    switch (place_) {
      case Place::line_start:
        if (c != '[') return begin_key();
        place_ = Place::header_opened;
        return deeper(1);
      case Place::header_opened:
      case Place::header_start:
        place_ = c == '[' ? Place::header_start : Place::header;
        if (c == ']') end_header();
        return;
      case Place::header:
        if (c == '.') return deeper(levels_ + 1);
        if (c == ']') end_header();
        return;
      case Place::key_start:
        if (c == '}') return close(true);
        return begin_key();
      case Place::key:
        if (c == '.') return deeper(levels_ + 1);
        if (c == '=') place_ = Place::value;
        if (c == '}') close(true);
        return;
      case Place::value:
        return in_value(c);
    }
  }

  void end_header() {
    header_levels_ = levels_;
    place_ = Place::value;
  }

  void in_value(char c) {
    switch (c) {
      case '[':
        open_.push_back(Open{false, levels_});
        return deeper(levels_ + 1);
      case '{':
        open_.push_back(Open{true, levels_});
        place_ = Place::key_start;
        return deeper(levels_ + 1);
      case ']':
        return close(false);
      case '}':
        // Where an array expects a value toml++ asserts that it has none of its ends.
        if (!open_.empty() && !open_.back().inline_table)
          return fail("a '}' in an array, which no '{' in it opened");
        return close(true);
      case ',':
        if (!open_.empty() && open_.back().inline_table) place_ = Place::key_start;
        return;
      default:
        lexing_ = Lexing::bare_value;
        bare_value_ = {at_, line_, column_};
        return;
    }
  }

  static bool ends_bare_value(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ']' || c == '}' || c == ',' ||
           c == '#';
  }

  // Outside a string as far as toml++ is concerned, whatever quotes it holds: toml++ refuses
  // the value at the first of them, but has looked at what follows first.
  void in_bare_value() {
    const unsigned char c = byte();
    // A date, a blank and a digit: toml++ reads on, for a date and a time.
    if (c == ' ' && has(1) && is_digit(static_cast<char>(byte(1))) &&
        is_date(text_.substr(bare_value_.at, at_ - bare_value_.at)))
      return step();
    if (ends_bare_value(c)) return end_bare_value();
    if (c >= 0x80) return beyond_ascii("");
    if (c < 0x20 || c == 0x7F)
      return fail("control character " + hex_byte(c) + " outside a string or a comment");
    step();
  }

  void end_bare_value() {
    lexing_ = Lexing::outside;
    const std::string_view value = text_.substr(bare_value_.at, at_ - bare_value_.at);
    if (is_bare_value(value)) return;
    constexpr std::size_t most_shown = 40;
    std::string shown(value.substr(0, most_shown));
    if (value.size() > most_shown) shown += "...";
    fault_ = TomlScanFault{bare_value_.line, bare_value_.column,
                           shown +
                               " is no value that TOML knows (a number, a date or a time, true "
                               "or false; a string needs its quotes)"};
  }

  void close(bool inline_table) {
    if (open_.empty() || open_.back().inline_table != inline_table) return;
    levels_ = open_.back().levels_outside;
    open_.pop_back();
    place_ = Place::value;
  }

  void in_comment() {
    const unsigned char c = byte();
    if (c == '\n') {
      lexing_ = Lexing::outside;
      return;
    }
    if (c >= 0x80) return beyond_ascii(" in a comment");
    step();
  }

  // A line feed ends the string as far as the scan is concerned: toml++ refuses it there.
  void in_one_line_string() {
    const unsigned char c = byte();
    const char quote = lexing_ == Lexing::basic ? '"' : '\'';
    if (c == '\n') {
      lexing_ = Lexing::outside;
      return;
    }
    if (c >= 0x80) return beyond_ascii(" in a string");
    if (c == '\\' && lexing_ == Lexing::basic && has(1) && (byte(1) == '"' || byte(1) == '\\')) {
      step();
      return step();
    }
    if (c == static_cast<unsigned char>(quote)) lexing_ = Lexing::outside;
    step();
  }

  // After a backslash in a multi-line basic string toml++ asks of the next character, and of
  // each after the blanks and line ends that follow it, whether it is a blank: the first of them
  // that is none must be ASCII.
  void in_multi_line_string() {
    const unsigned char c = byte();
    const bool basic = lexing_ == Lexing::multi_line_basic;
    const char quote = basic ? '"' : '\'';
    if (after_backslash_) {
      if (c >= 0x80)
        return fail("a character beyond ASCII after a backslash in a multi-line string");
      after_backslash_ = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }
    if (c == '\n') return new_line();
    if (c >= 0x80) return beyond_ascii(" in a string");
    if (c == '\\' && basic) {
      if (has(1) && (byte(1) == '"' || byte(1) == '\\')) {
        step();
        return step();
      }
      after_backslash_ = true;
      return step();
    }
    if (c != static_cast<unsigned char>(quote)) return step();
    std::size_t quotes = 0;
    while (has(quotes) && byte(quotes) == static_cast<unsigned char>(quote) &&
           quotes < MOST_CLOSING_QUOTES)
      ++quotes;
    if (quotes >= 3) lexing_ = Lexing::outside;
    for (std::size_t n = 0; n < quotes; ++n) step();
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  Lexing lexing_ = Lexing::outside;
  bool after_backslash_ = false;  // in a multi-line basic string
  struct {
    std::size_t at = 0;
    std::size_t line = 0;
    std::size_t column = 0;
  } bare_value_;  // where the bare value being read began
  Place place_ = Place::line_start;
  int levels_ = 0;         // of what is being read
  int header_levels_ = 0;  // of the table that the last header opened
  std::vector<Open> open_;
  std::optional<TomlScanFault> fault_;
};

}  // namespace

std::optional<TomlScanFault> scan_toml_text(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace vornak
