// Typed command-line flags and ordered flag sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace cli {

enum class FlagKind { kString, kBool, kInt, kFloat, kStringList };

// One flag: name, optional one-letter shorthand, kind, default, usage text,
// hidden and required marks, and whether it was present on the command line.
class Flag {
 public:
  Flag(std::string name, char shorthand, FlagKind kind, std::string usage);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // '\0' when there is none
  FlagKind kind() const { return kind_; }
  const std::string& usage() const { return usage_; }
  bool hidden() const { return hidden_; }
  bool required() const { return required_; }
  bool changed() const { return changed_; }  // present on the command line

  Flag& SetHidden(bool hidden) {
    hidden_ = hidden;
    return *this;
  }
  Flag& SetRequired(bool required) {
    required_ = required;
    return *this;
  }
  // Whether a list flag's value is split at commas (CSV, "a,b" gives two
  // values; the default) or taken whole, one value per occurrence.
  bool splits() const { return splits_; }
  Flag& SetSplits(bool splits) {
    splits_ = splits;
    return *this;
  }
  // The values completion offers for the flag, in this order; empty when
  // nothing is known about them. Parsing does not check against them.
  const std::vector<std::string>& values() const { return values_; }
  Flag& SetValues(std::vector<std::string> values) {
    values_ = std::move(values);
    return *this;
  }

  // Current values; each is meaningful for its own kind only.
  const std::string& string_value() const { return string_; }
  bool bool_value() const { return bool_; }
  std::int64_t int_value() const { return int_; }
  double float_value() const { return float_; }
  const std::vector<std::string>& list_value() const { return list_; }

  // Parses `text` with the syntax of the flag's kind and stores the value
  // (a list flag: the first Set replaces the default, later ones append) and
  // marks the flag changed. On failure the value is unchanged and the error
  // holds the value parser's own description of the failure (the caller
  // wraps it into "invalid argument ...").
  base::Status Set(std::string_view text);

  // The default as help shows it, and whether it is the kind's zero value.
  std::string DefaultText() const;
  bool DefaultIsZero() const;

  // Used by FlagSet when the flag is defined.
  void InitString(std::string v);
  void InitBool(bool v);
  void InitInt(std::int64_t v);
  void InitFloat(double v);
  void InitList(std::vector<std::string> v);

 private:
  std::string name_;
  char shorthand_;
  FlagKind kind_;
  std::string usage_;
  bool hidden_ = false;
  bool required_ = false;
  bool changed_ = false;
  bool splits_ = true;
  std::vector<std::string> values_;

  std::string string_;
  bool bool_ = false;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::vector<std::string> list_;

  std::string default_string_;
  bool default_bool_ = false;
  std::int64_t default_int_ = 0;
  double default_float_ = 0;
  std::vector<std::string> default_list_;
};

// Flags in the order of their definition. Defining a flag whose name (or
// non-empty shorthand) is already taken in this set returns nullptr and
// changes nothing.
class FlagSet {
 public:
  Flag* String(std::string name, char shorthand, std::string default_value, std::string usage);
  Flag* Bool(std::string name, char shorthand, bool default_value, std::string usage);
  Flag* Int(std::string name, char shorthand, std::int64_t default_value, std::string usage);
  Flag* Float(std::string name, char shorthand, double default_value, std::string usage);
  Flag* StringList(std::string name, char shorthand, std::vector<std::string> default_value, std::string usage);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }

 private:
  Flag* Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace cli
