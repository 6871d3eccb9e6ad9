/*
 * Stores typed command-line flags and finds them by name or shorthand. Each typed maker on FlagSet
 * builds a Flag, gives it its default through the matching Init method and hands it to Add, which
 * refuses taken names. Set later parses text by the flag's kind and overwrites the current value
 * only, so DefaultText and DefaultIsZero keep reporting the default as defined. The set owns its
 * flags and gives out plain pointers to them.
 */
#include "cli/flag.hpp"

#include "cli/values.hpp"

namespace cli {

Flag::Flag(std::string name, char shorthand, FlagKind kind, std::string usage)
    : name_(std::move(name)), shorthand_(shorthand), kind_(kind), usage_(std::move(usage)) {}

base::Status Flag::Set(std::string_view text) {
  switch (kind_) {
    case FlagKind::kString:
      string_ = std::string(text);
      break;
    case FlagKind::kBool: {
      auto v = ParseBool(text);
      // Returning here leaves both the value and changed_ as they were; the other parsed kinds do
      // the same.
      if (!v) return base::Fail(v.error());
      bool_ = *v;
      break;
    }
    case FlagKind::kInt: {
      auto v = ParseInt(text);
      if (!v) return base::Fail(v.error());
      int_ = *v;
      break;
    }
    case FlagKind::kFloat: {
      auto v = ParseFloat(text);
      if (!v) return base::Fail(v.error());
      float_ = *v;
      break;
    }
    case FlagKind::kStringList: {
      // Both branches yield the same Result type, so one error check serves them. For "a,b" an
      // unsplit flag gets the single value "a,b", and that branch cannot fail.
      auto v = splits_ ? ParseCsvRecord(text)
                       : base::Result<std::vector<std::string>>(std::vector<std::string>{std::string(text)});
      if (!v) return base::Fail(v.error());
      // The first value on the command line replaces the default; later
      // ones add to it.
      if (!changed_) list_.clear();
      list_.insert(list_.end(), v->begin(), v->end());
      break;
    }
  }
  // Set last, because the list case reads it to tell the first call from later ones. With the
  // default {x}, Set("a") leaves {a} and Set("b,c") then leaves {a, b, c}.
  changed_ = true;
  return base::Ok();
}

std::string Flag::DefaultText() const {
  switch (kind_) {
    case FlagKind::kString:
      return default_string_;
    case FlagKind::kBool:
      return default_bool_ ? "true" : "false";
    case FlagKind::kInt:
      return std::to_string(default_int_);
    case FlagKind::kFloat:
      return FormatFloat(default_float_);
    case FlagKind::kStringList: {
      // Built by appending: g++ 12 misreads `"[" + text` as an overlapping copy.
      std::string text = "[";
      text += FormatCsvRecord(default_list_);
      text += ']';
      return text;
    }
  }
  // Reached only if kind_ holds none of the named enumerators.
  return std::string();
}

bool Flag::DefaultIsZero() const {
  switch (kind_) {
    case FlagKind::kString:
      return default_string_.empty();
    case FlagKind::kBool:
      return !default_bool_;
    case FlagKind::kInt:
      return default_int_ == 0;
    case FlagKind::kFloat:
      // -0 prints as "-0", so only a positive zero counts as the zero value.
      return DefaultText() == "0";
    case FlagKind::kStringList:
      return default_list_.empty();
  }
  return true;
}

void Flag::InitString(std::string v) {
  // Copy first, then move: the other way round, the default would be taken from a moved-from
  // string.
  default_string_ = v;
  string_ = std::move(v);
}
void Flag::InitBool(bool v) { default_bool_ = bool_ = v; }
void Flag::InitInt(std::int64_t v) { default_int_ = int_ = v; }
void Flag::InitFloat(double v) { default_float_ = float_ = v; }
void Flag::InitList(std::vector<std::string> v) {
  default_list_ = v;
  list_ = std::move(v);
}

// Takes ownership whatever the outcome: a refused flag is destroyed and the caller gets nullptr.
// The returned pointer stays valid while the vector grows, since the flags live on the heap and
// only their unique_ptrs move.
Flag* FlagSet::Add(std::unique_ptr<Flag> flag) {
  if (Lookup(flag->name()) != nullptr) return nullptr;
  if (flag->shorthand() != '\0' && LookupShorthand(flag->shorthand()) != nullptr) return nullptr;
  flags_.push_back(std::move(flag));
  return flags_.back().get();
}

Flag* FlagSet::String(std::string name, char shorthand, std::string default_value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), shorthand, FlagKind::kString, std::move(usage));
  // The default must go in before Add, which takes f away and may return nullptr.
  f->InitString(std::move(default_value));
  return Add(std::move(f));
}

Flag* FlagSet::Bool(std::string name, char shorthand, bool default_value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), shorthand, FlagKind::kBool, std::move(usage));
  f->InitBool(default_value);
  return Add(std::move(f));
}

Flag* FlagSet::Int(std::string name, char shorthand, std::int64_t default_value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), shorthand, FlagKind::kInt, std::move(usage));
  f->InitInt(default_value);
  return Add(std::move(f));
}

Flag* FlagSet::Float(std::string name, char shorthand, double default_value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), shorthand, FlagKind::kFloat, std::move(usage));
  f->InitFloat(default_value);
  return Add(std::move(f));
}

Flag* FlagSet::StringList(std::string name, char shorthand, std::vector<std::string> default_value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), shorthand, FlagKind::kStringList, std::move(usage));
  f->InitList(std::move(default_value));
  return Add(std::move(f));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char shorthand) const {
  // Flags without a shorthand hold '\0' too, so without this check the first of them would match.
  if (shorthand == '\0') return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand() == shorthand) return f.get();
  }
  return nullptr;
}

}  // namespace cli
