#include "driver/configuration.hpp"

#include <toml++/toml.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include "driver/cp437.hpp"
#include "driver/run_settings.hpp"
#include "driver/text_rules.hpp"
#include "driver/toml_scan.hpp"
#include "platform/case_blind.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// "'key'", built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a one-letter literal
// put before a temporary string.
std::string named(std::string_view key) {
  std::string text = "'";
  text += key;
  text += '\'';
  return text;
}

// "'area' must be given as [[area]] tables", built the same way.
std::string as_tables(std::string_view key) {
  std::string text = named(key);
  text += " must be given as [[";
  text += key;
  text += "]] tables";
  return text;
}

// A fault of the file, thrown from deep in the walk and caught once at its top, in
// parse_configuration: it never leaves the reader, whose callers get a Result.
struct Fault {
  std::string text;
};

class Reader {
 public:
  Reader(const std::string& path, std::string_view text) : path_(path), text_(text) {}

  [[noreturn]] void fail(const toml::source_region& where, const std::string& what) const {
    throw Fault{at(where, what)};
  }

  std::string at(const toml::source_region& where, const std::string& what) const {
    return path_ + ":" + std::to_string(where.begin.line) + ":" +
           std::to_string(where.begin.column) + ": " + what;
  }

  // Every key of table is one of known; each that is not is a fault at its place. They are
  // gathered, not thrown, so that the file's every typo is told in one pass (see unknown_keys).
  void only_known_keys(const toml::table& table, std::initializer_list<std::string_view> known,
                       const std::string& where) const {
    for (auto&& [key, node] : table) {
      bool found = false;
      for (const std::string_view name : known) found = found || key.str() == name;
      if (!found)
        unknown_keys_.push_back(at(key.source(), "unknown key " + named(key.str()) + where));
    }
  }

  // The unknown keys met so far, each "PATH:LINE:COLUMN: unknown key ...".
  const std::vector<std::string>& unknown_keys() const { return unknown_keys_; }

  // Keeps absent and mistyped apart: null means only that the key is not there, while a value of
  // another type throws. No conversion is tried, so check = 1 is a fault and not true.
  template <typename Value>
  const toml::value<Value>* value_of(const toml::table& table, std::string_view key,
                                     const char* type_name) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return nullptr;
    const auto* value = node->as<Value>();
    if (value == nullptr) fail(node->source(), named(key) + " must be " + type_name);
    return value;
  }

  // Proves presence only; the caller still has to check the type. A missing key has no place of
  // its own, so the fault is told at owner, the table that should hold it.
  const toml::node& required(const toml::table& table, std::string_view key,
                             const toml::source_region& owner, const std::string& what) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) fail(owner, "missing required key " + named(key) + what);
    return *node;
  }

  std::optional<std::string> string_at(const toml::table& table, std::string_view key) const {
    const auto* value = value_of<std::string>(table, key, "a string");
    if (value == nullptr) return std::nullopt;
    return value->get();
  }

  // A path of the file: not empty, taken from the file's directory when relative.
  std::optional<std::string> path_at(const toml::table& table, std::string_view key,
                                     const std::string& directory) const {
    const std::optional<std::string> text = string_at(table, key);
    if (!text) return std::nullopt;
    if (text->empty()) fail(table.get(key)->source(), named(key) + " is empty");
    return absolute_path(*text, directory);
  }

  // Text that goes into the BBS's files: CP437, one byte a character, no control byte.
  std::string bbs_text(const toml::node& node, std::string_view key) const {
    // The node must already be known to be a string, since as_string() gives null for any other
    // type; each caller checks that first.
    const std::string& utf8 = node.as_string()->get();
    const std::optional<std::string> text = utf8_to_cp437(utf8);
    if (!text)
      fail(node.source(), named(key) +
                              " holds a character the BBS's character set "
                              "(CP437) lacks");
    // Runs on the converted bytes, so the cast matters: where char is signed, a letter such as é
    // (0x82 in CP437) would be negative and pass for a control character.
    for (const char c : *text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        fail(node.source(), named(key) + " holds a control character");
    return *text;
  }

  // A recipient as the command line's name becomes one: blanks around it dropped, each word
  // capitalised, at most RECIPIENT_NAME_CHARS characters.
  std::string recipient(const toml::table& table, std::string_view key,
                        const std::string& otherwise) const {
    // Called only for its checks: an absent key takes the default as it stands, and a value that
    // is not a string throws before bbs_text relies on it being one.
    if (value_of<std::string>(table, key, "a string") == nullptr) return otherwise;
    const toml::node& node = *table.get(key);
    std::string name(strip_spaces(bbs_text(node, key)));
    proper_case(name);
    if (name.empty()) fail(node.source(), named(key) + " is blank");
    // The name is in CP437 by now, so size() counts characters. In UTF-8 an accented letter would
    // count twice and the limit would come too early.
    if (name.size() > RECIPIENT_NAME_CHARS)
      fail(node.source(),
           named(key) + " is longer than " + std::to_string(RECIPIENT_NAME_CHARS) + " characters");
    return name;
  }

  // The [[name]] entries: an array of tables, or none.
  std::vector<const toml::table*> tables_at(const toml::table& table, std::string_view key) const {
    // The pointers lead into the parsed tree and are valid only as long as it is. Entries keep
    // their file order.
    std::vector<const toml::table*> tables;
    const toml::node* node = table.get(key);
    if (node == nullptr) return tables;
    const toml::array* array = node->as_array();
    // Reached when the file has a single [area] where [[area]] is needed: that makes a table, not
    // an array. An array with other things in it, such as area = [1, 2], fails in the loop below.
    if (array == nullptr) fail(node->source(), as_tables(key));
    for (const toml::node& element : *array) {
      if (!element.is_table()) fail(element.source(), as_tables(key));
      tables.push_back(element.as_table());
    }
    return tables;
  }

  // A template of the file: CP437 text, in which a line feed and a tab are text like any other;
  // a fault in it is told at its own line and column of the file.
  std::optional<Template> template_at(const toml::table& table, std::string_view key,
                                      bool one_line) const {
    if (value_of<std::string>(table, key, "a string") == nullptr) return std::nullopt;
    const toml::node& node = *table.get(key);
    const std::optional<std::string> text = utf8_to_cp437(node.as_string()->get());
    if (!text)
      fail(node.source(), named(key) + " holds a character the BBS's character set (CP437) lacks");
    // bbs_text is not used here because it would refuse tabs and line feeds. A tab passes in both
    // kinds of template, a line feed only when one_line is false, and a carriage return in
    // neither.
    for (const char c : *text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\t' && (c != '\n' || one_line)) || byte == 0x7F)
        fail(node.source(), named(key) + (one_line ? " holds a control character or a line break"
                                                   : " holds a control character"));
    }
    auto parsed = parse_template(*text);
    if (std::holds_alternative<TemplateFault>(parsed))
      fail(place_in(node.source(), std::get<TemplateFault>(parsed)),
           named(key) + ": " + std::get<TemplateFault>(parsed).what);
    return std::get<Template>(std::move(parsed));
  }

 private:
  // The place in the file of a fault at a line and column of a string's value: the value begins
  // after its quotes, and a multi-line string's first line feed is no part of it. (A string
  // written with escapes is longer in the file than its value: the column is then the value's.)
  toml::source_region place_in(const toml::source_region& string,
                               const TemplateFault& fault) const {
    // One quote is assumed unless the raw text shows three. The parsed node no longer tells which
    // form was written, so the file's text has to be looked at again.
    std::size_t quotes = 1;
    bool skips_line_feed = false;
    const std::size_t at = offset_of(string.begin);
    if (at != std::string_view::npos) {
      const std::string_view raw = text_.substr(at);
      if (raw.starts_with("\"\"\"") || raw.starts_with("\'\'\'")) {
        quotes = 3;
        const std::string_view after = raw.substr(3);
        skips_line_feed = after.starts_with("\n") || after.starts_with("\r\n");
      }
    }
    toml::source_region place = string;
    const auto first_line = static_cast<std::size_t>(string.begin.line) + (skips_line_feed ? 1 : 0);
    place.begin.line = static_cast<toml::source_index>(first_line + fault.line);
    // Only text on the same line as the opening quotes is shifted by them. For subject = "{file}"
    // the quote is at column 11, so a fault at column 3 of the value is told at 11 + 1 + 3 - 1 =
    // 14. On later lines the value's column is the file's.
    const std::size_t column = fault.line == 0 && !skips_line_feed
                                   ? string.begin.column + quotes + fault.column - 1
                                   : fault.column;
    place.begin.column = static_cast<toml::source_index>(column);
    return place;
  }

  // The byte offset of a line and column of the file, or npos.
  std::size_t offset_of(const toml::source_position& position) const {
    std::size_t at = 0;
    // Steps over one line feed for each line before the wanted one. In a text whose first line is
    // a = 1, position 2:5 gives 6 after the loop and 6 + 5 - 1 = 10 in the end, as lines and
    // columns count from 1.
    for (toml::source_index line = 1; line < position.line; ++line) {
      at = text_.find('\n', at);
      if (at == std::string_view::npos) return at;
      ++at;
    }
    return at + position.column - 1;
  }

  const std::string& path_;
  std::string_view text_;
  mutable std::vector<std::string> unknown_keys_;
};

// The unknown keys, one line each, and after them the fault that stopped the reading, if one did.
std::string with_unknown_keys(const Reader& reader, const std::string& fault) {
  std::string text;
  for (const std::string& line : reader.unknown_keys()) text += line + "\n";
  if (fault.empty()) text.pop_back();
  return text + fault;
}

// Serves both levels: the top level passes empty settings, each area passes the top level's
// result. Message and subject are replaced separately, so an area that gives only a subject keeps
// the default template.
AnnouncementSettings read_announcement(const Reader& reader, const toml::table& table,
                                       const AnnouncementSettings& otherwise) {
  AnnouncementSettings settings = otherwise;
  if (auto message = reader.template_at(table, "template", false)) settings.message = message;
  if (auto subject = reader.template_at(table, "subject", true)) settings.subject = subject;
  return settings;
}

// after_posting's word, or otherwise when the table has none.
AfterPosting read_after_posting_at(const Reader& reader, const toml::table& table,
                                   AfterPosting otherwise) {
  const std::optional<std::string> word = reader.string_at(table, "after_posting");
  if (!word) return otherwise;
  const std::optional<AfterPosting> fate = read_after_posting(*word);
  if (!fate)
    reader.fail(table.get("after_posting")->source(),
                "'after_posting' must be \"move\", \"keep\" or \"delete\"");
  return *fate;
}

AreaSettings read_area(const Reader& reader, const toml::table& area,
                       const std::string& default_recipient,
                       const AnnouncementSettings& default_announcement,
                       AfterPosting default_after_posting) {
  reader.only_known_keys(area,
                         {"tag", "conference", "recipient", "template", "subject", "after_posting"},
                         " in [[area]]");
  AreaSettings settings;
  const toml::node& tag = reader.required(area, "tag", area.source(), " in [[area]]");
  if (!tag.is_string()) reader.fail(tag.source(), "'tag' must be a string");
  settings.tag = reader.bbs_text(tag, "tag");
  if (strip_spaces(settings.tag).empty()) reader.fail(tag.source(), "'tag' is blank");
  const toml::node& conference = reader.required(area, "conference", area.source(), " in [[area]]");
  const auto* number = conference.as_integer();
  if (number == nullptr) reader.fail(conference.source(), "'conference' must be an integer");
  if (number->get() < 1 || number->get() > 32767)
    reader.fail(conference.source(), "'conference' must be from 1 to 32767");
  settings.conference = static_cast<std::int16_t>(number->get());
  settings.recipient = reader.recipient(area, "recipient", default_recipient);
  settings.announcement = read_announcement(reader, area, default_announcement);
  settings.after_posting = read_after_posting_at(reader, area, default_after_posting);
  return settings;
}

LinkSettings read_link(const Reader& reader, const toml::table& link) {
  reader.only_known_keys(link, {"address", "password"}, " in [[link]]");
  LinkSettings settings;
  const toml::node& address = reader.required(link, "address", link.source(), " in [[link]]");
  if (!address.is_string()) reader.fail(address.source(), "'address' must be a string");
  const std::optional<FidoAddress> parsed = parse_fido_address(address.as_string()->get());
  if (!parsed)
    reader.fail(
        address.source(),
        "'address' is no FidoNet address (zone:net/node, with .point and @domain optional)");
  settings.address = *parsed;
  const toml::node& password = reader.required(link, "password", link.source(), " in [[link]]");
  if (!password.is_string()) reader.fail(password.source(), "'password' must be a string");
  settings.password = password.as_string()->get();
  if (settings.password.empty())
    reader.fail(password.source(), "'password' is empty, which no Pw line can match");
  return settings;
}

Configuration read_top_level(const Reader& reader, const toml::table& top, const std::string& path,
                             const std::string& directory) {
  if (top.empty()) {
    Configuration nothing;
    nothing.path = path;
    nothing.sets_nothing = true;
    return nothing;
  }
  reader.only_known_keys(top,
                         {"bbsmain", "inbound", "done", "bad", "log", "check", "recipient",
                          "hold_hours", "secure", "template", "subject", "area", "link",
                          "shared_settings_made", "after_posting", "keep_days", "unknown"},
                         "");
  Configuration config;
  config.path = path;
  const toml::source_region file_start{{1, 1}, {1, 1}, nullptr};
  for (const char* key : {"bbsmain", "inbound", "done"}) reader.required(top, key, file_start, "");
  config.bbsmain = *reader.path_at(top, "bbsmain", directory);
  config.inbound = *reader.path_at(top, "inbound", directory);
  config.done = *reader.path_at(top, "done", directory);
  config.bad = reader.path_at(top, "bad", directory);
  config.log = reader.path_at(top, "log", directory);
  if (const auto* check = reader.value_of<bool>(top, "check", "true or false"))
    config.check = **check;
  config.recipient = reader.recipient(top, "recipient", config.recipient);
  if (const auto* hours = reader.value_of<std::int64_t>(top, "hold_hours", "an integer")) {
    if (hours->get() < 0 || hours->get() > 24 * 366)
      reader.fail(top.get("hold_hours")->source(), "'hold_hours' must be from 0 to 8784");
    config.hold_hours = static_cast<int>(hours->get());
  }
  const auto* secure = reader.value_of<bool>(top, "secure", "true or false");
  if (const auto* made = reader.value_of<bool>(top, "shared_settings_made", "true or false"))
    config.shared_settings_made = **made;

  config.after_posting = read_after_posting_at(reader, top, config.after_posting);
  if (const auto* days = reader.value_of<std::int64_t>(top, "keep_days", "an integer")) {
    if (days->get() < 0 || days->get() > 36600)
      reader.fail(top.get("keep_days")->source(), "'keep_days' must be from 0 to 36600");
    config.keep_days = static_cast<int>(days->get());
  }
  if (const std::optional<std::string> unknown = reader.string_at(top, "unknown")) {
    if (*unknown != "leave" && *unknown != "bad")
      reader.fail(top.get("unknown")->source(), "'unknown' must be \"leave\" or \"bad\"");
    config.unknown_to_bad = *unknown == "bad";
  }

  const AnnouncementSettings default_announcement = read_announcement(reader, top, {});
  std::set<std::string> tags;  // folded
  for (const toml::table* area : reader.tables_at(top, "area")) {
    AreaSettings settings =
        read_area(reader, *area, config.recipient, default_announcement, config.after_posting);
    if (!tags.insert(upper_case(settings.tag)).second)
      reader.fail(area->get("tag")->source(),
                  "area tag '" + settings.tag + "' is given twice (tags are compared case-blind)");
    config.areas.push_back(std::move(settings));
  }
  std::set<FidoAddress> addresses;
  for (const toml::table* link : reader.tables_at(top, "link")) {
    LinkSettings settings = read_link(reader, *link);
    if (!addresses.insert(settings.address).second)
      reader.fail(link->get("address")->source(),
                  "link " + to_string(settings.address) + " is given twice");
    config.links.push_back(std::move(settings));
  }
  // Once links are listed, a sender that none of them names is a stranger, and is set aside as
  // insecure unless the file says otherwise.
  config.secure = secure != nullptr ? **secure : !config.links.empty();
  if (config.secure && config.links.empty())
    reader.fail(top.get("secure")->source(), "'secure' is true but no [[link]] is given");
  return config;
}

}  // namespace

Result<Configuration> parse_configuration(std::string_view text, const std::string& path,
                                          const std::string& directory,
                                          std::vector<std::string>* unknown_keys) {
  // toml++ skips a byte order mark without counting it in the columns; the reader's own places
  // are found in the text without it.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  if (const std::optional<TomlScanFault> fault = scan_toml_text(text)) {
    if (fault->line == 0) return Failed{path + ": " + fault->what};
    return Failed{path + ":" + std::to_string(fault->line) + ":" + std::to_string(fault->column) +
                  ": " + fault->what};
  }
  const Reader reader(path, text);
  try {
    const toml::table top = toml::parse(text, path);
    Configuration config = read_top_level(reader, top, path, directory);
    if (unknown_keys != nullptr)
      *unknown_keys = reader.unknown_keys();
    else if (!reader.unknown_keys().empty())
      return Failed{with_unknown_keys(reader, "")};
    return config;
  } catch (const toml::parse_error& error) {
    return Failed{path + ":" + std::to_string(error.source().begin.line) + ":" +
                  std::to_string(error.source().begin.column) + ": " +
                  std::string(error.description())};
  } catch (const Fault& fault) {
    return Failed{with_unknown_keys(reader, fault.text)};
  }
}

Result<Configuration> read_configuration(const std::string& path,
                                         const std::string& start_directory,
                                         std::vector<std::string>* unknown_keys) {
  const std::string absolute = absolute_path(path, start_directory);
  std::string text;
  const platform::Errno error = platform::read_whole_file(
      absolute, text, static_cast<std::int64_t>(MOST_CONFIGURATION_BYTES));
  if (error.number() == EFBIG) return Failed{path + ": " + CONFIGURATION_TOO_LARGE};
  if (!error.ok())
    return Failed{path +
                  ": cannot read the configuration: " + platform::error_text(error.number())};
  const auto slash = platform::last_separator(absolute);
  Result<Configuration> parsed =
      parse_configuration(text, path, absolute.substr(0, slash == 0 ? 1 : slash), unknown_keys);
  if (parsed.ok()) parsed->file = absolute;
  return parsed;
}

namespace {

// The directory of a path: what lies before its last separator.
std::string directory_of(const std::string& path) {
  const auto slash = platform::last_separator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The base's directories and the inbound, each with what it is called in a fault, as they are
// now; one that cannot be looked at is left out.
struct Place {
  const char* called;
  std::string path;
  platform::FileIdentity identity;
};

std::vector<Place> places_of_the_base(const Configuration& config) {
  platform::CaseBlindResolver resolver;
  std::vector<Place> places = {{"bbsmain", config.bbsmain, {}},
                               {"MWORK", resolver.resolve(config.bbsmain, "MWORK"), {}},
                               {"the inbound", config.inbound, {}}};
  std::erase_if(places, [](Place& place) {
    return !platform::current().file_identity(place.path, place.identity).ok();
  });
  return places;
}

}  // namespace

std::vector<std::string> paths_in_conflict(const Configuration& config) {
  platform::Platform& os = platform::current();
  const std::vector<Place> places = places_of_the_base(config);
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& what) { faults.push_back(config.path + ": " + what); };

  if (config.log) {
    platform::FileIdentity log;
    platform::FileIdentity file;
    if (!config.file.empty() && os.file_identity(*config.log, log).ok() &&
        os.file_identity(config.file, file).ok() && log == file)
      fault("log " + *config.log + " is the configuration file itself");
    platform::FileIdentity parent;
    if (os.file_identity(directory_of(*config.log), parent).ok()) {
      for (const Place& place : places)
        if (place.identity == parent)
          fault("log " + *config.log + " lies in " + place.called + " (" + place.path +
                "): the log belongs outside the base and the inbound");
    }
  }
  for (const auto& [key, path] :
       {std::pair{"done", std::optional(config.done)}, std::pair{"bad", config.bad}}) {
    platform::FileIdentity identity;
    if (!path || !os.file_identity(*path, identity).ok()) continue;
    for (const Place& place : places)
      if (place.identity == identity)
        fault(std::string(key) + " " + *path + " is " + place.called + " (" + place.path +
              "): it must be a directory of its own");
  }
  return faults;
}

std::optional<std::string> password_exposure(const Configuration& config) {
  platform::Platform& os = platform::current();
  platform::FileStatus file;
  if (config.links.empty() || config.file.empty() || !os.file_status(config.file, file).ok())
    return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", file.mode & 07777);
  const std::string holds = config.path + " holds the links' passwords, and ";
  if ((file.mode & 004) != 0)
    return holds + "every user may read it (mode " + mode +
           "): chmod 0640 with the BBS's group as its group, or chmod 0600";
  if ((file.mode & 040) == 0) return std::nullopt;
  // The BBS's group is the one that the run gives the files it makes in the BBS's tree.
  platform::CaseBlindResolver resolver;
  platform::FileStatus bbs;
  const char* whose = "MWORK's";
  if (!os.file_status(resolver.resolve(config.bbsmain, "MWORK"), bbs).ok()) {
    whose = "bbsmain's";
    if (!os.file_status(config.bbsmain, bbs).ok()) return std::nullopt;
  }
  if (file.group == bbs.group) return std::nullopt;
  return holds + "the members of its group (" + std::to_string(file.group) +
         ") may read it, which is not the BBS's group (" + std::to_string(bbs.group) + ", " +
         whose + "; mode " + mode + "): chgrp it to the BBS's group, or chmod 0600";
}

}  // namespace vornak
