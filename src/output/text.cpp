/*
 * Turns JSON values into compact plain text and adjusts text for display, by padding to a width or
 * upper-casing. Two parallel recursive walks produce the text: one over decoded values, one over
 * list values whose children are fetched on demand. Both append to the caller's string and yield
 * the same form, so a change to one usually needs the same change in the other. The list walk
 * keeps its pending children on scratch stacks shared by all nesting levels, and each level
 * removes its own entries before it returns.
 */
#include "output/text.hpp"

#include "base/text.hpp"
#include "base/width.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "json/decode.hpp"

namespace output {

namespace {

// Sorts pointers to the members, so neither the object nor its values are copied or reordered.
// Nested values go back through AppendPlainText: {"b":1,"a":[2,3]} gives map[a:[2 3] b:1].
void AppendSortedMembers(const json::Value& value, std::string& out) {
  std::vector<const json::Member*> order;
  order.reserve(value.size());
  for (const json::Member& m : value.members()) order.push_back(&m);
  std::sort(order.begin(), order.end(),
            [](const json::Member* a, const json::Member* b) { return a->key() < b->key(); });
  out.append("map[");
  bool first = true;
  for (const json::Member* m : order) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(m->key());
    out.push_back(':');
    AppendPlainText(m->value(), out);
  }
  out.push_back(']');
}

}  // namespace

void AppendPlainText(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      out.append("<nil>");
      return;
    case json::Value::Kind::kBool:
      out.append(value.as_bool() ? "true" : "false");
      return;
    case json::Value::Kind::kNumber:
      // Number text that was kept is written digit for digit; only without it is the double
      // formatted.
      if (const std::string_view literal = value.number_literal(); !literal.empty()) {
        out.append(literal);
      } else {
        out.append(FormatNumber(value.as_number()));
      }
      return;
    case json::Value::Kind::kString:
      out.append(value.as_string());
      return;
    case json::Value::Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const json::Value& item : value.items()) {
        if (!first) out.push_back(' ');
        first = false;
        AppendPlainText(item, out);
      }
      out.push_back(']');
      return;
    }
    case json::Value::Kind::kObject:
      AppendSortedMembers(value, out);
      return;
  }
}

void AppendPlainText(const json::ListValue& value, std::string& out) {
  // This scratch lasts for one call, so its capacity is lost afterwards; a loop over many values
  // does better with the overload below and one scratch.
  ListTextScratch scratch;
  AppendPlainText(value, out, scratch);
}

void AppendPlainText(const json::ListValue& value, std::string& out, ListTextScratch& scratch) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      out.append("<nil>");
      return;
    case json::Value::Kind::kBool:
      out.append(value.as_bool() ? "true" : "false");
      return;
    case json::Value::Kind::kNumber: {
      // Declared outside the if because the returned literal may view this buffer, which must
      // outlive the append.
      char digits[24];
      if (const std::string_view literal = value.number_literal(digits); !literal.empty()) {
        out.append(literal);
      } else {
        out.append(FormatNumber(value.as_number()));
      }
      return;
    }
    case json::Value::Kind::kString:
      out.append(value.as_string());
      return;
    case json::Value::Kind::kArray: {
      // The children go on the scratch stacks, shared by the nesting
      // levels, which may grow while a child is shown: they are reached by
      // position, never by reference.
      const std::size_t base = scratch.items.size();
      value.AppendItems(scratch.items);
      // Fixed before the loop, since nested calls push above it and erase back to it. For
      // [[1,2],3] the outer range is 0 to 2; the inner list uses 2 to 4 and is gone before 3 is
      // shown.
      const std::size_t end = scratch.items.size();
      out.push_back('[');
      for (std::size_t i = base; i < end; ++i) {
        if (i != base) out.push_back(' ');
        AppendPlainText(json::ListValue(scratch.items[i]), out, scratch);
      }
      out.push_back(']');
      scratch.items.erase(scratch.items.begin() + static_cast<std::ptrdiff_t>(base), scratch.items.end());
      return;
    }
    case json::Value::Kind::kObject: {
      const std::size_t base = scratch.members.size();
      value.AppendMembers(scratch.members);
      const std::size_t end = scratch.members.size();
      // In key order, as the decoded object's; of a repeated key the last
      // value, which the decoded object keeps.
      const auto begin = scratch.members.begin() + static_cast<std::ptrdiff_t>(base);
      const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
      if (end - base <= 16) {
        // Few members: sorted in place, which std::stable_sort's buffer
        // would cost more than.
        for (auto at = begin + 1; at < scratch.members.end(); ++at) {
          // Swaps only when the key is strictly smaller, so equal keys keep their source order,
          // which the duplicate check below relies on.
          for (auto back = at; back != begin && by_key(*back, *(back - 1)); --back) std::iter_swap(back, back - 1);
        }
      } else {
        std::stable_sort(begin, scratch.members.end(), by_key);
      }
      out.append("map[");
      bool first = true;
      for (std::size_t i = base; i < end; ++i) {
        // Equal keys are now adjacent with the latest last, so all but the last are skipped:
        // {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3 and prints map[a:2 b:3].
        if (i + 1 < end && scratch.members[i].first == scratch.members[i + 1].first) continue;
        if (!first) out.push_back(' ');
        first = false;
        out.append(scratch.members[i].first);
        out.push_back(':');
        AppendPlainText(json::ListValue(scratch.members[i].second), out, scratch);
      }
      out.push_back(']');
      // The start is computed afresh because nested calls may have reallocated the vector, leaving
      // the earlier iterator invalid.
      scratch.members.erase(scratch.members.begin() + static_cast<std::ptrdiff_t>(base), scratch.members.end());
      return;
    }
  }
}

std::string plainText(const json::Value& value) {
  std::string out;
  AppendPlainText(value, out);
  return out;
}

void AppendPadded(std::string_view text, std::size_t width, std::string& out) {
  // Without a width there is nothing to measure.
  base::AppendPadded(text, width == 0 ? 0 : base::DisplayWidth(text), width, out);
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out;
  AppendPadded(text, width, out);
  return out;
}

namespace {

// A locale with full Unicode character classes, independent of the
// process locale (which stays "C" and is never changed).
class UnicodeLocale {
 public:
  // newlocale returns null when the locale is unavailable; Upper then changes ASCII letters only.
  UnicodeLocale() : handle_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
  ~UnicodeLocale() {
    if (handle_ != static_cast<locale_t>(nullptr)) freelocale(handle_);
  }
  // The handle has a single owner; a copy would free it twice.
  UnicodeLocale(const UnicodeLocale&) = delete;
  UnicodeLocale& operator=(const UnicodeLocale&) = delete;

  char32_t Upper(char32_t c) const {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    if (handle_ == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), handle_));
  }

 private:
  locale_t handle_;
};

// Expects a code point up to 0x10FFFF that is no surrogate, which ToUpper ensures. U+00E9 takes
// the two-byte form: 0xC0 | 3, then 0x80 | 0x29, giving C3 A9.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string ToUpper(std::string_view text) {
  // Built once, on the first call, and shared by later ones.
  static const UnicodeLocale kLocale;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const base::Utf8Char c = base::DecodeUtf8(text.substr(i));
    // Bytes that do not decode are copied one at a time, which also keeps the loop advancing.
    if (c.length == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    char32_t upper = kLocale.Upper(c.code_point);
    // Guard against a mapping outside the code space or onto a surrogate.
    if (upper > 0x10FFFF || (upper >= 0xD800 && upper <= 0xDFFF)) upper = c.code_point;
    AppendUtf8(upper, out);
    i += c.length;
  }
  return out;
}

}  // namespace output
