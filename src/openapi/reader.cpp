// LoadV3 on simdjson On-Demand. The document (about 1 MB for the built-in
// description) is walked once, front to back, without building a tree: only
// `paths` is descended into (walk.cpp), everything else is skipped by its
// brackets. References are followed after the walk (references.cpp).
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "openapi/document.hpp"
#include "openapi/internal.hpp"

namespace openapi {
namespace {

using namespace internal;  // NOLINT: the reader's own parts

class Loader {
 public:
  // Reads `bytes` in place when `padding` readable bytes follow them (the
  // parser reads a little past the end), else from a padded copy.
  Loader(std::string_view bytes, std::size_t padding, std::string_view decoded_prefix)
      : decoded_prefix_(decoded_prefix) {
    if (padding >= simdjson::SIMDJSON_PADDING) {
      data_ = bytes.data();
      capacity_ = bytes.size() + padding;
    } else {
      // Zero bytes behind the text give the parser its padding.
      auto copy = std::make_shared<std::string>(bytes.size() + simdjson::SIMDJSON_PADDING, '\0');
      bytes.copy(copy->data(), bytes.size());
      data_ = copy->data();
      capacity_ = copy->size();
      copy_ = std::move(copy);
    }
    size_ = bytes.size();
  }

  base::Result<Document> Load();

 private:
  // One attempt at the whole load, with or without decoding the extension
  // values in the walk.
  base::Result<Document> LoadOnce(bool decode_extensions);
  base::Status WalkPaths(od::value& paths);
  // Adds one path item's drafts to the model, noting their references.
  void Add(std::string path, PathItemDraft item);
  base::Status ResolveAll();
  // Puts each path item's own parameters in front of its operations'
  // parameters, where no operation parameter of the same name and location
  // overrides them.
  void MergePathParameters();

  std::string_view decoded_prefix_;
  std::shared_ptr<const std::string> copy_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // readable bytes from data_ on
  od::parser parser_;
  Document doc_;
  std::shared_ptr<Texts> texts_ = std::make_shared<Texts>();
  WalkContext walk_{*texts_};
  std::unique_ptr<References> refs_;
  // The parameters of each path item itself, by the index of its path.
  std::vector<std::vector<Parameter>> path_params_;
  // References still to follow, in the order they are resolved.
  struct Pending {
    enum class Kind { kParam, kBody, kPathParam };
    Kind kind = Kind::kParam;
    std::size_t path = 0;
    std::size_t op = 0;
    std::size_t index = 0;
    ParamDraft param;
    std::string body_ref;
  };
  std::vector<Pending> pending_;
};

void Loader::Add(std::string path, PathItemDraft item) {
  std::size_t path_index = doc_.paths.size();
  PathItem out{std::move(path), {}};
  out.operations.reserve(item.operations.size());
  for (OperationDraft& draft : item.operations) {
    std::size_t op_index = out.operations.size();
    for (auto& [index, param] : draft.param_refs) {
      pending_.push_back(Pending{Pending::Kind::kParam, path_index, op_index, index, std::move(param), {}});
    }
    if (!draft.body_ref.empty()) {
      pending_.push_back(Pending{Pending::Kind::kBody, path_index, op_index, 0, {}, std::move(draft.body_ref)});
    }
    out.operations.push_back(std::move(draft.op));
  }
  std::vector<Parameter> params;
  for (ParamDraft& param : item.parameters) {
    if (param.HasReferences()) {
      pending_.push_back(Pending{Pending::Kind::kPathParam, path_index, 0, params.size(), std::move(param), {}});
      params.emplace_back();
    } else {
      params.push_back(std::move(param.param));
    }
  }
  path_params_.push_back(std::move(params));
  doc_.paths.push_back(std::move(out));
}

base::Status Loader::WalkPaths(od::value& paths) {
  const Loc paths_at = RootLoc("paths");
  od::object obj;
  OA_CHECK(paths.get_object().get(obj), "paths", "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_CHECK(std::move(field_result).get(field), "paths", "an object");
    std::string_view key;
    OA_CHECK(field.unescaped_key().get(key), "paths", "an object");
    // Extensions of the Paths Object are no paths.
    if (key.substr(0, 2) == "x-") continue;
    // The path is put after the base URL as it is: one that does not begin
    // with "/" could turn the base URL's host into user information
    // ("@host/x") and send the request elsewhere.
    if (key.empty() || key.front() != '/') {
      return base::Fail("invalid path " + Quoted(key) + ": it must begin with \"/\"");
    }
    std::string path(key);
    Loc item_at = paths_at.Key(path);
    od::value value = field.value();
    PathItemDraft item;
    if (!ReadPathItem(walk_, value, item_at, item)) return walk_.Failure();
    if (!item.ref.empty()) TESSARO_TRY(refs_->FollowPathItem(item));
    Add(std::move(path), std::move(item));
  }
  return base::Ok();
}

base::Status Loader::ResolveAll() {
  for (Pending& pending : pending_) {
    if (pending.kind == Pending::Kind::kBody) {
      Operation& op = doc_.paths[pending.path].operations[pending.op];
      auto finished = refs_->FinishBody(BodyDraft{std::move(*op.request_body), std::move(pending.body_ref)});
      if (!finished) return base::Fail(finished.error());
      op.request_body = std::move(*finished);
      continue;
    }
    auto finished = refs_->FinishParameter(std::move(pending.param));
    if (!finished) return base::Fail(finished.error());
    if (pending.kind == Pending::Kind::kPathParam) {
      path_params_[pending.path][pending.index] = std::move(*finished);
    } else {
      doc_.paths[pending.path].operations[pending.op].parameters[pending.index] = std::move(*finished);
    }
  }
  pending_.clear();
  return base::Ok();
}

void Loader::MergePathParameters() {
  for (std::size_t p = 0; p < doc_.paths.size(); ++p) {
    const std::vector<Parameter>& shared = path_params_[p];
    if (shared.empty()) continue;
    for (Operation& op : doc_.paths[p].operations) {
      std::vector<Parameter> merged;
      for (const Parameter& param : shared) {
        bool overridden = std::any_of(op.parameters.begin(), op.parameters.end(), [&](const Parameter& own) {
          return own.name == param.name && own.in == param.in;
        });
        if (!overridden) merged.push_back(param);
      }
      for (Parameter& own : op.parameters) merged.push_back(std::move(own));
      op.parameters = std::move(merged);
    }
  }
}

base::Result<Document> Loader::Load() {
  auto loaded = LoadOnce(true);
  if (!walk_.extension_failed) return loaded;
  // An extension value that does not decode is the generator's to report,
  // from its raw text, and must not change how the document loads: it is
  // read again from the start with the extension values only skipped, as
  // if they had never been decoded. The model built so far goes; the texts
  // stay, as nothing views them any more.
  doc_ = Document();
  path_params_.clear();
  pending_.clear();
  walk_.error = base::Error{};
  walk_.extension_failed = false;
  return LoadOnce(false);
}

base::Result<Document> Loader::LoadOnce(bool decode_extensions) {
  walk_.decode_extensions = decode_extensions;
  walk_.decoded_prefix = decoded_prefix_;
  refs_ = std::make_unique<References>(data_, size_, capacity_, *texts_);
  od::document json;
  if (auto code = parser_.iterate(data_, size_, capacity_).get(json)) {
    return base::Fail(std::string(kSyntaxPrefix) + simdjson::error_message(code));
  }
  // A document that does not start like a JSON value is no JSON; one that
  // starts like a value other than an object is no OpenAPI document.
  std::string_view input(data_, size_);
  std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos ||
      std::string_view("{[\"-0123456789tfn").find(input[first]) == std::string_view::npos) {
    return base::Fail(std::string(kSyntaxPrefix) + "the input does not start with a JSON value");
  }
  od::object root;
  if (auto code = json.get_object().get(root)) {
    if (code == simdjson::INCORRECT_TYPE) {
      return base::Fail("not an OpenAPI document: the top level is not a JSON object");
    }
    return base::Fail(std::string(kSyntaxPrefix) + simdjson::error_message(code));
  }

  VersionMembers version;
  std::optional<base::Error> model_failure;
  for (auto field_result : root) {
    od::field field;
    std::string_view key;
    auto code = std::move(field_result).get(field);
    if (code == simdjson::SUCCESS) code = field.unescaped_key().get(key);
    if (code) return base::Fail(std::string(kSyntaxPrefix) + simdjson::error_message(code));
    auto taken = version.Take(key, field.value());
    if (!taken) return base::Fail(taken.error());
    if (*taken || key != "paths" || model_failure) continue;
    od::value value = field.value();
    base::Status walked = WalkPaths(value);
    if (walk_.extension_failed) return walk_.Failure();
    if (!walked) {
      if (IsSyntaxError(walked.error())) return base::Fail(walked.error());
      // The iterator is left mid-way in `paths`; the version check below
      // still has to run, from a fresh start.
      model_failure = walked.error();
      break;
    }
  }
  if (model_failure) {
    version.LookUp(parser_, std::string_view(data_, size_), capacity_);
  } else if (json.current_location().error() == simdjson::SUCCESS) {
    return base::Fail(std::string(kSyntaxPrefix) + "trailing content after the document");
  }
  TESSARO_TRY(version.Check());
  if (model_failure) return base::Fail("Cannot create v3 model: " + model_failure->message);

  base::Status resolved = ResolveAll();
  if (!resolved) {
    if (IsSyntaxError(resolved.error())) return base::Fail(resolved.error());
    return base::Fail("Cannot create v3 model: " + resolved.error().message);
  }
  MergePathParameters();
  Document doc = std::move(doc_);
  doc.version = std::move(*version.version);
  doc.text = copy_;
  doc.source = std::string_view(data_, size_);
  doc.texts = texts_;
  return doc;
}

}  // namespace

static_assert(kInputPadding >= simdjson::SIMDJSON_PADDING);

base::Result<Document> LoadV3(std::string_view bytes, std::size_t readable_padding, std::string_view decoded_prefix) {
  // The loader holds two parsers and maybe a padded copy of the input; it
  // lives for this call only.
  auto loader = std::make_unique<Loader>(bytes, readable_padding, decoded_prefix);
  return loader->Load();
}

}  // namespace openapi
