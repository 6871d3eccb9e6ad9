/*
 * Turns command-line words into items, one for each successful call of Next. Full reading sends a
 * word to NextLong or NextShorthand by its leading dashes, while a skim goes through NextSkim
 * alone. They share the cursor next_, so a flag that takes the following word as its value also
 * moves the scan past it. Letters left over from a word such as "-abc" wait in shorthands_ and are
 * used up before another word is read. Names and values are views into the words, not copies.
 */
#include "cli/scan.hpp"

#include <algorithm>

namespace cli {
namespace {

// False for a null flag, so the skim treats an unknown flag as one that takes a value.
bool IsBool(const Flag* f) { return f != nullptr && f->kind() == FlagKind::kBool; }

}  // namespace

// Clamping end to the word count makes kAll mean every word and keeps next_ from running past the
// vector.
Scanner::Scanner(const Args& words, std::vector<Flag*> flags, ScanMode mode, std::size_t end)
    : words_(words), flags_(std::move(flags)), mode_(mode), end_(std::min(end, words.size())) {}

bool Scanner::Next(ScanItem& item) {
  item = ScanItem{};
  if (!shorthands_.empty()) {
    NextShorthand(item);
    return true;
  }
  if (mode_ == ScanMode::kSkim) return NextSkim(item);
  if (next_ >= end_) return false;
  const std::size_t index = next_++;
  const std::string& s = words_[index];
  item.index = index;
  // The size test makes "" and a lone "-" arguments, and guarantees that s[1] exists in the
  // branches below.
  if (after_dashes_ || s.size() < 2 || s[0] != '-') {
    item.kind = ScanItem::Kind::kArgument;
  } else if (s == "--") {
    after_dashes_ = true;
    item.kind = ScanItem::Kind::kEndOfFlags;
  } else if (s[1] == '-') {
    NextLong(index, item);
  } else {
    shorthands_ = std::string_view(s).substr(1);
    shorthand_index_ = index;
    NextShorthand(item);
  }
  return true;
}

bool Scanner::NextSkim(ScanItem& item) {
  if (next_ >= end_) return false;
  const std::size_t index = next_++;
  const std::string& s = words_[index];
  item.index = index;
  if (s.empty() || s[0] != '-') {
    item.kind = ScanItem::Kind::kArgument;
    return true;
  }
  if (s == "--") {
    next_ = end_;
    return false;
  }
  const bool has_eq = s.find('=') != std::string::npos;
  item.shorthand = s.size() < 2 || s[1] != '-';
  item.name = std::string_view(s).substr(item.shorthand ? 1 : 2);
  // Without a '=' find returns npos and the whole name stays.
  item.name = item.name.substr(0, item.name.find('='));
  if (item.shorthand) {
    // Only a single letter is looked up; a longer word such as "-abc" stays unknown and takes no
    // following word.
    item.flag = s.size() == 2 ? FindFlag(flags_, s[1]) : nullptr;
  } else {
    item.flag = FindFlag(flags_, item.name);
  }
  item.kind = item.flag != nullptr ? ScanItem::Kind::kFlag : ScanItem::Kind::kUnknownFlag;
  const bool lone = !item.shorthand || s.size() == 2;
  if (lone && !has_eq && !IsBool(item.flag)) {
    // The flag's value is the next word; with nothing after that the skim
    // is over.
    if (end_ - next_ <= 1) {
      next_ = end_;
      return false;
    }
    item.value = words_[next_++];
  }
  return true;
}

void Scanner::NextLong(std::size_t index, ScanItem& item) {
  std::string_view name = std::string_view(words_[index]).substr(2);
  // Reading name[0] is valid because Next has already handled the bare "--".
  if (name[0] == '-' || name[0] == '=') {
    item.kind = ScanItem::Kind::kBadSyntax;
    return;
  }
  const auto eq = name.find('=');
  item.name = name.substr(0, eq);
  item.flag = FindFlag(flags_, item.name);
  if (item.flag == nullptr) {
    item.kind = ScanItem::Kind::kUnknownFlag;
    return;
  }
  item.kind = ScanItem::Kind::kFlag;
  if (eq != std::string_view::npos) {
    item.value = name.substr(eq + 1);
  } else if (IsBool(item.flag)) {
    // Present without a value.
  } else if (next_ < end_) {
    item.value = words_[next_++];
  } else {
    item.kind = ScanItem::Kind::kMissingValue;
  }
}

void Scanner::NextShorthand(ScanItem& item) {
  item.index = shorthand_index_;
  item.shorthand = true;
  std::string_view letters = shorthands_;
  item.flag = FindFlag(flags_, letters[0]);
  if (item.flag == nullptr) {
    item.kind = ScanItem::Kind::kUnknownFlag;
    item.name = letters;
    shorthands_ = {};
    return;
  }
  item.kind = ScanItem::Kind::kFlag;
  item.name = letters.substr(0, 1);
  // Cleared before the cases below; only a boolean flag puts letters back. When its letter was the
  // last, the view is empty and Next moves on to a new word.
  shorthands_ = {};
  // "-o=x" gives "x", but "-o=" is too short for this case and a non-boolean flag gets the value
  // "=".
  if (letters.size() > 2 && letters[1] == '=') {
    item.value = letters.substr(2);
  } else if (IsBool(item.flag)) {
    shorthands_ = letters.substr(1);
  } else if (letters.size() > 1) {
    item.value = letters.substr(1);
  } else if (next_ < end_) {
    item.value = words_[next_++];
  } else {
    item.kind = ScanItem::Kind::kMissingValue;
  }
}

}  // namespace cli
