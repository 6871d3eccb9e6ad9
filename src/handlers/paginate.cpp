#include "handlers/paginate.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "handlers/filter.hpp"
#include "handlers/generic.hpp"
#include "handlers/request.hpp"
#include "http/request.hpp"
#include "json/decode.hpp"
#include "output/format.hpp"
#include "output/stream.hpp"

namespace handlers {

namespace {

// Pages in flight at once for the styles whose next page is known ahead.
constexpr std::size_t kLookAhead = 6;

bool IsRetryStatus(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

// The "id" member of a record when it is a string; nullopt otherwise.
std::optional<std::string> RecordID(const json::Value& record) {
  const json::Value* id = record.Find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return std::string(id->as_string());
}

// The same from a record's text.
std::optional<std::string> RecordID(std::string_view record) {
  if (record.empty() || record.front() != '{') return std::nullopt;
  auto value = json::Decode(record);
  if (!value) return std::nullopt;
  return RecordID(*value);
}

// Whether `text` starts with "[", after white space.
bool StartsList(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '[';
}

// A whole number header value, or nullopt.
std::optional<std::int64_t> WholeNumber(const std::string* text) {
  if (text == nullptr || text->empty() || text->size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Gathers the records into one list for the filter, which runs at the end.
class FilterStream final : public output::RecordStream {
 public:
  FilterStream(const PagedRequest& request, base::IOStreams& io) : req_(request), io_(io) {}

  base::Status Add(std::string& /*page*/, const std::vector<std::string_view>& records) override {
    merged_.Add(records);
    return base::Ok();
  }

  base::Status End() override {
    return PrintFiltered(*req_.filter, merged_.Close(), req_.options, io_, req_.default_output);
  }

 private:
  const PagedRequest& req_;
  base::IOStreams& io_;
  output::MergedList merged_;
};

class PageRun {
 public:
  PageRun(cli::Command& cmd, const config::Config& cfg, const PagedRequest& request)
      : cmd_(cmd),
        cfg_(cfg),
        req_(request),
        params_(vandra::PagingParams(request.paging.style)),
        progress_(cmd.io(), request.options.agent, ProgressReport::Counting::kRecords) {}

  base::Status Run() {
    auto limits = http::LimitsFromEnvironment();
    if (!limits) return base::Fail(limits.error());
    limits_ = *limits;
    if (TraceRequested()) trace_.emplace(cmd_.io().err);
    cmd_.io().out.Flush();
    auto transport = http::NewCurlTransport();
    if (!transport) return base::Fail("request failed: " + transport.error().message);
    transport_ = std::move(*transport);
    auto credential = CredentialFor(cmd_, cfg_, *transport_);
    if (!credential) return base::Fail(credential.error());
    credential_ = std::move(*credential);
    pipeline_ = transport_->OpenPipeline();
    if (req_.filter != nullptr) {
      stream_ = std::make_unique<FilterStream>(req_, cmd_.io());
    } else {
      stream_ = output::NewRecordStream(req_.format, cmd_.io());
    }
    cursor_ = req_.start_after;

    for (std::size_t index = 0;; ++index) {
      TESSARO_TRY(Fill(index));
      auto page = Fetch(index);
      if (!page) return Failed(index, page.error().message);
      http::Response& response = *page;
      // A printer that decodes the pages gets each one decoded, once; the
      // records' ids come from the decoded list then. Anything else, and a
      // page that does not decode to a list, goes through the split below
      // (which also tells what is wrong with the page).
      std::optional<json::Value> decoded;
      if (stream_->Decodes() && StartsList(response.body)) {
        // A text that starts a list decodes to one or fails, leaving the
        // text as it was.
        auto value = json::DecodeTaking(response.body);
        if (value) decoded = std::move(*value);
      }
      std::vector<std::string_view> records;
      if (!decoded) {
        auto split = json::ArrayElements(response.body);
        if (!split) {
          // Bytes that are not UTF-8 become U+FFFD, as when one answer is decoded.
          response.body = json::RepairUtf8(response.body);
          split = json::ArrayElements(response.body);
        }
        if (!split) return Failed(index, "the answer is not a JSON list: " + split.error().message);
        records = std::move(*split);
      }
      const std::size_t received = decoded ? decoded->size() : records.size();
      auto record_id = [&](std::size_t at) { return decoded ? RecordID(decoded->items()[at]) : RecordID(records[at]); };

      // A server that ignores the paging parameter sends the same page
      // again and again.
      std::optional<std::string> first_id = received > 0 ? record_id(0) : std::nullopt;
      if (index > 0 && first_id && first_id == previous_first_id_) {
        return Failed(index, "it repeats the previous page (the server ignored the paging parameter)");
      }
      previous_first_id_ = std::move(first_id);

      if (auto total = WholeNumber(response.headers.Get("X-Total-Count"))) total_ = *total;
      bool last = false;
      if (const std::string* more = response.headers.Get("X-Has-More")) {
        last = http::EqualFold(*more, "false");
      } else {
        last = received < static_cast<std::size_t>(req_.page_size);
      }
      if (received == 0) last = true;
      std::size_t count = received;
      if (req_.max_items > 0) {
        const auto left = static_cast<std::size_t>(req_.max_items - printed_);
        if (count >= left) {
          count = left;
          last = true;
        }
      }
      if (!decoded) records.resize(count);
      if (!last && req_.paging.style == "cursor") {
        auto next = record_id(count - 1);
        if (!next) return Failed(index + 1, "the last record of page " + std::to_string(index + 1) + " has no id");
        cursor_ = std::move(*next);
        cursor_known_ = index + 1;
      }
      // The next requests go out before this page is printed.
      if (!last) TESSARO_TRY(Fill(index + 1));
      if (decoded) {
        TESSARO_TRY(stream_->AddDecoded(*decoded, count));
      } else {
        TESSARO_TRY(stream_->Add(response.body, records));
      }
      printed_ += static_cast<std::int64_t>(count);
      progress_.Records(printed_, total_.value_or(-1), static_cast<std::int64_t>(index + 1));
      if (last) return stream_->End();
    }
  }

 private:
  struct Pending {
    std::size_t index;
    std::size_t id;
    http::Prepared prepared;
  };

  // The page's URL.
  std::string URL(std::size_t index) const {
    const std::string_view size_name = params_[0];
    const std::string_view start_name = params_[1];
    std::string start;
    if (req_.paging.style == "offset") {
      start = std::to_string(req_.start_number + static_cast<std::int64_t>(index) * req_.page_size);
    } else if (req_.paging.style == "page") {
      start = std::to_string(std::max<std::int64_t>(req_.start_number, 1) + static_cast<std::int64_t>(index));
    } else {
      start = http::QueryEscape(cursor_);
    }
    std::string query;
    bool size_done = false;
    bool start_done = false;
    auto add = [&query](std::string_view name, std::string_view value) {
      query.push_back(query.empty() ? '?' : '&');
      query.append(name);
      query.push_back('=');
      query.append(value);
    };
    for (const QueryPart& part : req_.query) {
      const std::string name = QueryUnescape(part.name);
      if (name == size_name) {
        if (!size_done) add(part.name, std::to_string(req_.page_size));
        size_done = true;
      } else if (name == start_name) {
        if (!start_done && !start.empty()) add(part.name, start);
        start_done = true;
      } else {
        add(part.name, part.value);
      }
    }
    if (!size_done) add(size_name, std::to_string(req_.page_size));
    if (!start_done && !start.empty()) add(start_name, start);
    return JoinURL(cfg_.settings.base_url, req_.path + query);
  }

  // Whether page `index` is worth asking for yet.
  bool Wanted(std::size_t index) const {
    const auto ahead = static_cast<std::int64_t>(index);
    if (req_.max_items > 0 && ahead * req_.page_size >= req_.max_items) return false;
    if (req_.paging.style == "cursor") return cursor_known_ == index;
    if (total_) {
      const std::int64_t first = req_.paging.style == "offset"
                                     ? req_.start_number
                                     : (std::max<std::int64_t>(req_.start_number, 1) - 1) * req_.page_size;
      if (first + ahead * req_.page_size >= *total_ && index > 0) return false;
    }
    return true;
  }

  // Starts pages up to `index` + the look-ahead that are not yet started.
  base::Status Fill(std::size_t index) {
    // The first page comes alone: its X-Total-Count and X-Has-More may
    // show that there is nothing ahead to fetch.
    const std::size_t window = req_.paging.style == "cursor" || index == 0 ? 1 : kLookAhead;
    // The page to print next is always asked for, whatever the headers
    // said before.
    if (next_ == index) {
      TESSARO_TRY(Start(next_, pending_.end()));
      ++next_;
    }
    while (next_ < index + window && Wanted(next_)) {
      TESSARO_TRY(Start(next_, pending_.end()));
      ++next_;
    }
    return base::Ok();
  }

  base::Status Start(std::size_t index, std::deque<Pending>::iterator where) {
    http::Call call;
    call.method = "GET";
    call.url = URL(index);
    call.limits = limits_;
    call.header_params = req_.header_params;
    call.base_url = cfg_.settings.base_url;
    call.credential = credential_;
    call.trace = trace_ ? &*trace_ : nullptr;
    call.progress = progress_.hook();
    auto prepared = http::Prepare(*transport_, call);
    if (!prepared) return base::Fail(prepared.error());
    const std::size_t id = pipeline_->Start(prepared->request);
    pending_.insert(where, Pending{index, id, std::move(*prepared)});
    return base::Ok();
  }

  // The answer of page `index` (the first one pending), tried again where
  // that may help.
  base::Result<http::Response> Fetch(std::size_t index) {
    for (int attempt = 0;; ++attempt) {
      Pending page = std::move(pending_.front());
      pending_.pop_front();
      http::SendResult sent = pipeline_->Wait(page.id);
      int wait = -1;
      bool retry = false;
      if (!sent.response) {
        // The page's time is up: asking again would only start the clock anew.
        retry = !sent.timed_out;
      } else if (IsRetryStatus(sent.response->status)) {
        retry = true;
        if (const std::string* after = sent.response->headers.Get("Retry-After")) {
          wait = RetryAfterSeconds(*after, static_cast<std::int64_t>(std::time(nullptr)));
        }
      }
      if (!retry || attempt >= kPageRetries) {
        auto response = http::Complete(*transport_, page.prepared, std::move(sent));
        if (!response) return base::Fail(response.error());
        if (response->status >= 400) {
          const std::string& body = response->body;
          base::IOStreams& io = cmd_.io();
          io.out.Flush();
          output::PrintError(
              "HTTP " + std::to_string(response->status) + "\n" + (io.stderr_is_tty ? base::ShowControls(body) : body),
              io.err);
          return base::Fail("HTTP " + std::to_string(response->status));
        }
        return std::move(*response);
      }
      // Half a second, then twice as long each time, unless the server
      // says how long.
      const auto pause = wait >= 0 ? std::chrono::milliseconds(wait * 1000) : std::chrono::milliseconds(500 << attempt);
      std::this_thread::sleep_for(pause);
      TESSARO_TRY(Start(index, pending_.begin()));
    }
  }

  base::Status Failed(std::size_t index, const std::string& why) {
    return base::Fail("page " + std::to_string(index + 1) + " failed after " + std::to_string(printed_) +
                      " records: " + why);
  }

  cli::Command& cmd_;
  const config::Config& cfg_;
  const PagedRequest& req_;
  std::vector<std::string_view> params_;
  http::Limits limits_;
  std::optional<http::Trace> trace_;  // outlives the exchanges that write to it
  ProgressReport progress_;           // as does the progress the exchanges report to
  std::unique_ptr<http::Transport> transport_;
  http::Credential credential_;
  std::unique_ptr<http::Pipeline> pipeline_;
  std::unique_ptr<output::RecordStream> stream_;
  std::deque<Pending> pending_;
  std::size_t next_ = 0;  // the first page not yet started
  std::string cursor_;
  std::size_t cursor_known_ = 0;  // the page the cursor leads to
  std::optional<std::int64_t> total_;
  std::optional<std::string> previous_first_id_;
  std::int64_t printed_ = 0;
};

}  // namespace

base::Result<bool> WantsPages(const cli::Command& cmd, const vandra::HandlerData& data) {
  if (!data.paging) return false;
  const cli::Flag* paginate = cmd.LookupFlag("paginate");
  const cli::Flag* max_items = cmd.LookupFlag("max-items");
  const bool wanted = paginate != nullptr && paginate->kind() == cli::FlagKind::kBool && paginate->bool_value();
  if (!wanted && max_items != nullptr && max_items->changed()) return base::Fail("--max-items needs --paginate");
  return wanted;
}

base::Status PaginateOperation(cli::Command& cmd, const config::Config& cfg, const vandra::HandlerData& data) {
  const output::GlobalOptions opts = ReadGlobalOptions(cmd);
  PagedRequest request;
  request.path = data.path;
  request.paging = *data.paging;
  const std::vector<std::string_view> params = vandra::PagingParams(request.paging.style);
  if (params.empty()) return base::Fail("unknown paging style \"" + request.paging.style + "\"");
  for (const vandra::ParamMeta& param : data.query_params) {
    if (param.name == params[0] || param.name == params[1]) {
      std::string value = getFlagValue(cmd, param.flag_name(), param.type);
      // A whole number from the flag of an integer or number parameter.
      std::int64_t number = 0;
      if (param.type == "integer" || param.type == "number") {
        const cli::Flag* flag = cmd.LookupFlag(param.flag_name());
        double d = 0;
        if (flag != nullptr && flag->kind() == cli::FlagKind::kInt) d = static_cast<double>(flag->int_value());
        if (flag != nullptr && flag->kind() == cli::FlagKind::kFloat) d = flag->float_value();
        if (!(d >= 0 && d <= 1e15) || d != static_cast<double>(static_cast<std::int64_t>(d))) {
          return base::Fail("--" + param.flag_name() + " must be a whole number from 0 with --paginate");
        }
        number = static_cast<std::int64_t>(d);
      }
      if (param.name == params[0]) {
        request.page_size = number > 0 ? number : request.paging.page_size;
      } else if (request.paging.style == "cursor") {
        request.start_after = value;
      } else {
        request.start_number = number;
      }
      request.query.push_back(QueryPart{http::QueryEscape(param.name), ""});
      continue;
    }
    for (std::string& value : QueryValues(cmd, param)) {
      request.query.push_back(QueryPart{http::QueryEscape(param.name), std::move(value)});
    }
  }
  if (request.page_size == 0) request.page_size = request.paging.page_size;
  for (const vandra::ParamMeta& param : data.header_params) {
    std::string value = getFlagValue(cmd, param.flag_name(), param.type);
    if (!value.empty()) request.header_params.push_back(http::Header{param.name, std::move(value)});
  }
  if (const cli::Flag* max_items = cmd.LookupFlag("max-items");
      max_items != nullptr && max_items->kind() == cli::FlagKind::kInt) {
    request.max_items = max_items->int_value();
  }
  // A filter is compiled before anything is sent.
  auto filter = CompileFilter(cmd, &data);
  if (!filter) return base::Fail(filter.error());
  if (*filter) request.filter = &**filter;
  request.options = opts;
  request.default_output = [&cfg] { return cfg.settings.default_output; };
  if (opts.agent) {
    request.format = "agent";
  } else {
    request.format = output::ResolveFormat(opts, cmd.io().stdout_is_tty, request.default_output);
  }
  return Paginate(cmd, cfg, request);
}

base::Status Paginate(cli::Command& cmd, const config::Config& cfg, const PagedRequest& request) {
  if (vandra::PagingParams(request.paging.style).empty()) {
    return base::Fail("unknown paging style \"" + request.paging.style + "\"");
  }
  if (request.page_size < 1) return base::Fail("the page size must be 1 or more");
  if (request.max_items < 0) return base::Fail("--max-items must be 0 or more");
  PageRun run(cmd, cfg, request);
  return run.Run();
}

int RetryAfterSeconds(std::string_view value, std::int64_t now) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (value.size() > 6) return kMaxRetryWait;
    return std::min(std::stoi(std::string(value)), kMaxRetryWait);
  }
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
  std::tm tm{};
  const std::string text(value);
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return -1;
  const std::int64_t at = static_cast<std::int64_t>(::timegm(&tm));
  if (at <= now) return 0;
  return static_cast<int>(std::min<std::int64_t>(at - now, kMaxRetryWait));
}

std::string QueryUnescape(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace handlers
