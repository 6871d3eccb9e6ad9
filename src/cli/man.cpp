/*
 * Turns commands into roff source for manual pages. ManPageCommands walks the tree to pick the
 * commands, and ManPage writes one page section by section, taking flag names, defaults and the
 * use line from the help code so that both agree. Free text passes through Block and Line, shorter
 * pieces through Escape or Quoted, so that characters special to roff print as themselves.
 * Sections with nothing to list are left out together with their headings.
 */
#include "cli/man.hpp"

#include <algorithm>
#include <cstdint>

#include "cli/help.hpp"

namespace cli {
namespace {

// The code point of the UTF-8 sequence at the start of `text` and its
// length; a byte that starts no valid sequence is U+FFFD of length 1.
std::pair<std::uint32_t, std::size_t> DecodeUtf8(std::string_view text) {
  // Needs at least one byte of text; the loop in Escape stops before it runs out.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t len = 0;
  std::uint32_t cp = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would go past U+10FFFF, so
  // both fall to the last branch along with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07u;
  } else {
    return {0xFFFD, 1};
  }
  if (text.size() < len) return {0xFFFD, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0u) != 0x80u) return {0xFFFD, 1};
    // Each continuation byte adds six bits: E2 80 94 goes from 0x2 to 0x80 to 0x2014.
    cp = (cp << 6) | (c & 0x3Fu);
  }
  const std::uint32_t min = len == 2 ? 0x80 : (len == 3 ? 0x800 : 0x10000);
  // The lead byte alone does not rule out everything. E0 80 80 has a valid shape but decodes to 0,
  // below the three-byte minimum of 0x800; surrogates and values just past U+10FFFF are caught
  // here too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, len};
}

// `text` as roff text within one line: backslashes and hyphens written as
// escapes, control characters as spaces, characters outside ASCII as UTF-8.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text[0];
    const auto byte = static_cast<unsigned char>(c);
    std::size_t len = 1;
    if (c == '\\') {
      // A bare backslash would start a roff escape; \e prints one.
      out += "\\e";
    } else if (c == '-') {
      // A plain '-' may be typeset as a hyphen, which breaks searching for or copying an option
      // such as --output.
      out += "\\-";
    } else if (byte >= 0x80) {
      // As they are: man and mandb read UTF-8, whereas an escape such as
      // \[u2014] reaches `man -k` as "[u2014]". A byte that starts no valid
      // sequence becomes U+FFFD.
      const std::size_t n = DecodeUtf8(text).second;
      len = n;
      // Length 1 can only mean an invalid byte here, since ASCII never reaches this branch and
      // valid sequences have at least two bytes.
      out += n == 1 ? std::string_view("\xEF\xBF\xBD") : text.substr(0, n);
    } else if (byte < 0x20 || byte == 0x7F) {
      // This covers line feeds and tabs as well, so the result stays on one line and cannot begin
      // a new request.
      out += ' ';
    } else {
      out += c;
    }
    text.remove_prefix(len);
  }
  return out;
}

// One escaped input line; a leading '.' or '\'' would start a request.
std::string Line(std::string_view text) {
  std::string out = Escape(text);
  // \& prints nothing but moves the dot away from the start of the line: ".profile" becomes
  // "\&.profile". Testing after Escape works because Escape leaves both characters as they are.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  auto end = out.find_last_not_of(' ');
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out + "\n";
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // With <= the piece after the last line feed counts as well: "a\n" gives "a" and "", and empty
  // text gives one empty line.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    // Trailing '\r' goes too, so CRLF text splits like LF text, and a line of blanks becomes
    // empty, which Block takes as a paragraph break.
    auto last = line.find_last_not_of(" \t\r");
    line.erase(last == std::string::npos ? 0 : last + 1);
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Free text: paragraphs at empty lines, separated by `separator` (".PP" at
// the top level, ".sp" within a list entry). A paragraph with an indented
// line keeps its lines as they are; any other one is filled.
std::string Block(std::string_view text, const char* separator) {
  std::vector<std::vector<std::string>> paragraphs(1);
  for (auto& line : SplitLines(text)) {
    if (line.empty()) {
      // A run of empty lines opens just one new paragraph, and leading ones open none.
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else {
      paragraphs.back().push_back(std::move(line));
    }
  }
  // Trailing empty lines, or text with no content, leave an empty last paragraph. Once it is
  // dropped, such text gives an empty string.
  if (paragraphs.back().empty()) paragraphs.pop_back();
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += std::string(separator) + "\n";
    const auto& lines = paragraphs[i];
    // Stored lines are never empty, so l[0] exists. One indented line switches off filling for its
    // whole paragraph, which keeps examples and tables in shape.
    bool verbatim =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == ' ' || l[0] == '\t'; });
    if (verbatim) out += ".nf\n";
    for (const auto& line : lines) out += Line(line);
    if (verbatim) out += ".fi\n";
  }
  return out;
}

// Changes ASCII letters only, independent of the locale, so the bytes of UTF-8 sequences stay
// intact.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Quoted(const std::string& text) {
  std::string escaped = Escape(text);
  std::string out = "\"";
  // Double quotes are replaced after Escape has run; done before, the backslash of \(dq would
  // itself be escaped. A bare quote would end the roff argument early.
  for (char c : escaped) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
  return out + "\"";
}

// Built from ManPageName, so references carry the same name as the page they point to.
std::string Reference(const Command& cmd) { return "\\fB" + Escape(ManPageName(cmd)) + "\\fR(1)"; }

// Whether the page lists `flag`: it is not hidden, or the page shows it
// all the same.
bool Listed(const Flag& flag, const std::vector<std::string>& shown) {
  return !flag.hidden() || std::find(shown.begin(), shown.end(), flag.name()) != shown.end();
}

std::string FlagEntries(const std::vector<Flag*>& flags, const std::vector<std::string>& shown) {
  std::string out;
  for (const Flag* f : flags) {
    if (!Listed(*f, shown)) continue;
    FlagHelp help = DescribeFlag(*f);
    std::string names;
    std::string_view rest = help.names;
    // "-o, --output": each name in bold.
    while (!rest.empty()) {
      auto comma = rest.find(", ");
      // For "-o, --output" the first round takes "-o" and the second "--output". With no comma
      // left, substr takes the whole rest and the loop ends.
      names += "\\fB" + Escape(rest.substr(0, comma)) + "\\fR";
      if (comma == std::string_view::npos) break;
      names += ", ";
      rest.remove_prefix(comma + 2);
    }
    if (!help.placeholder.empty()) names += " \\fI" + Escape(help.placeholder) + "\\fR";
    // .TP takes the next line as the entry's tag and what follows as its indented body, so the
    // names must stay on one line.
    out += ".TP\n" + names + "\n" + Block(help.usage, ".sp");
    if (!f->values().empty()) {
      std::string values;
      for (const auto& v : f->values()) values += (values.empty() ? "" : ", ") + v;
      out += ".sp\n" + Line("Values: " + values + ".");
    }
  }
  return out;
}

bool AnyListed(const std::vector<Flag*>& flags, const std::vector<std::string>& shown) {
  return std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return Listed(*f, shown); });
}

// The first paragraph of `text` (up to an empty line) on one line.
std::string FirstParagraph(std::string_view text) {
  std::string out;
  for (const auto& line : SplitLines(text)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
      // Empty lines before the first text are skipped; the first one after it ends the paragraph.
      if (out.empty()) continue;
      break;
    }
    if (!out.empty()) out += ' ';
    out += line.substr(start);
  }
  return out;
}

std::string Entries(const std::vector<ManEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += ".TP\n\\fB" + Escape(e.name) + "\\fR\n" + Block(e.text, ".sp");
  return out;
}

// Adds a command before its subcommands. The starting command goes in unchecked, while an
// unavailable subcommand is left out with everything below it.
void Collect(Command& cmd, std::vector<Command*>& out) {
  out.push_back(&cmd);
  for (const auto& c : cmd.commands()) {
    if (IsAvailableCommand(*c)) Collect(*c, out);
  }
}

}  // namespace

std::string ManPageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::vector<Command*> ManPageCommands(Command& root) {
  std::vector<Command*> out;
  Collect(root, out);
  return out;
}

std::string ManPage(const Command& cmd, const ManInfo& info) {
  const std::string name = ManPageName(cmd);
  // The fields are quoted so that spaces inside them do not split them into further .TH arguments.
  std::string out = ".TH " + Quoted(Upper(name)) + " 1 \"" + info.date + "\" " + Quoted(info.source) + " " +
                    Quoted(info.manual) + "\n";
  const ManualText manual = cmd.manual() ? cmd.manual()(cmd) : ManualText{};
  // desc may refer into manual, so manual has to live as long as desc is used.
  const std::string& desc = manual.description.empty() ? cmd.long_desc() : manual.description;
  const bool described = desc.find_first_not_of(" \t\r\n") != std::string::npos;
  out += ".SH NAME\n" + Escape(name) + " \\- " + Line(described ? FirstParagraph(desc) : cmd.short_desc());

  out += ".SH SYNOPSIS\n";
  const bool has_subcommands = HasAvailableSubcommands(cmd);
  // Needs UseLine to begin with the command path, which is cut off by length so that only the path
  // is set in bold: "app list [flags]" leaves " [flags]".
  std::string args = UseLine(cmd).substr(cmd.CommandPath().size());
  if (cmd.has_action()) out += "\\fB" + Escape(cmd.CommandPath()) + "\\fR" + Escape(args) + "\n";
  // Without a break, roff would fill both forms into one line.
  if (cmd.has_action() && has_subcommands) out += ".br\n";
  if (has_subcommands) out += "\\fB" + Escape(cmd.CommandPath()) + "\\fR \\fIcommand\\fR [flags]\n";
  // With neither an action nor subcommands, the bare name keeps the synopsis from being empty.
  if (!cmd.has_action() && !has_subcommands) out += "\\fB" + Escape(cmd.CommandPath()) + "\\fR\n";

  if (described || !cmd.aliases().empty()) out += ".SH DESCRIPTION\n";
  if (described) out += Block(desc, ".PP");
  if (!cmd.aliases().empty()) {
    std::string aliases;
    for (const auto& a : cmd.aliases()) aliases += (aliases.empty() ? "" : ", ") + a;
    // .PP is needed only to part the aliases from a description before them.
    out += (described ? ".PP\n" : "") + Line("Aliases: " + aliases + ".");
  }
  if (has_subcommands) {
    out += ".SH COMMANDS\n";
    for (const auto& c : cmd.commands()) {
      if (!IsAvailableCommand(*c)) continue;
      out += ".TP\n" + Reference(*c) + "\n" + Line(c->short_desc());
    }
  }
  auto local = LocalFlags(cmd);
  // shown_flags can bring hidden local flags onto the page. Inherited flags get an empty list
  // below, so hidden ones stay out.
  if (AnyListed(local, manual.shown_flags)) out += ".SH OPTIONS\n" + FlagEntries(local, manual.shown_flags);
  for (const auto& section : manual.sections) {
    out += ".SH " + Line(Upper(section.title));
    if (!section.text.empty()) out += Block(section.text, ".PP");
    out += Entries(section.entries);
  }
  auto inherited = InheritedFlags(cmd);
  if (AnyListed(inherited, {})) out += ".SH GLOBAL OPTIONS\n" + FlagEntries(inherited, {});
  if (!cmd.example().empty()) {
    // As help shows them: line by line.
    out += ".SH EXAMPLES\n.nf\n";
    for (const auto& line : SplitLines(cmd.example())) out += line.empty() ? ".sp\n" : Line(line);
    out += ".fi\n";
  }

  const bool root = cmd.parent() == nullptr;
  if (root && !info.environment.empty()) out += ".SH ENVIRONMENT\n" + Entries(info.environment);
  if (root && !info.files.empty()) out += ".SH FILES\n" + Entries(info.files);
  // Not tied to the root, unlike the two sections above: each page gets it when info has entries.
  if (!info.exit_status.empty()) out += ".SH EXIT STATUS\n" + Entries(info.exit_status);

  std::vector<const Command*> related;
  if (!root) {
    related.push_back(&cmd.Root());
    // Adds the parent only if it is not the root, which is already in the list. "app users list"
    // refers to app and app-users, "app users" to app alone.
    if (cmd.parent()->parent() != nullptr) related.push_back(cmd.parent());
  }
  if (!related.empty()) {
    out += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < related.size(); ++i) {
      out += Reference(*related[i]) + (i + 1 < related.size() ? ",\n" : "\n");
    }
  }
  return out;
}

}  // namespace cli
