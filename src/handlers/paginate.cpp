#include "handlers/paginate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "handlers/dry_run.hpp"
#include "handlers/exchange.hpp"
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

// a * b + c, or nullopt when that passes INT64_MAX: a hostile server
// can page on for as long as it likes, and --page, --limit and a
// description's page size multiply.
std::optional<std::int64_t> MulAdd(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product = 0;
  std::int64_t sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) return std::nullopt;
  return sum;
}

// A page index as a signed count (an index is never near INT64_MAX, but a
// cast must not wrap where it might be).
std::optional<std::int64_t> Signed(std::size_t index) {
  if (index > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(index);
}

// Gathers the records into one list for the filter, which runs at the end.
class FilterStream final : public output::RecordStream {
 public:
  FilterStream(const PagedRequest& request, base::IOStreams& io) : req_(request), io_(io) {}

  bool Holds() const override { return true; }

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
  PageRun(Session& session, const RequestOptions& options, const PagedRequest& request)
      : session_(session),
        req_(request),
        exchange_(session, request.options.agent, options.api_key,
                  RetryPolicy{Retries::kPersistent, kPageRetries, 500}, ProgressReport::Counting::kRecords) {}

  base::Status Run() {
    TESSARO_TRY(exchange_.Open());
    pipeline_ = exchange_.transport().OpenPipeline();
    if (req_.filter != nullptr) {
      stream_ = std::make_unique<FilterStream>(req_, session_.io());
    } else {
      stream_ = output::NewRecordStream(req_.format, session_.io());
    }
    cursor_ = req_.start_after;
    // The first page goes out with the starting cursor (none: the first
    // record), which no later page may lead back to.
    cursors_sent_.insert(cursor_);

    for (std::size_t index = 0;; ++index) {
      TESSARO_TRY(Fill(index));
      auto page = Fetch(index);
      if (!page) return Failed(index, page.error().message);
      http::Response& response = *page;
      if (response.status >= 400) return AnswerFailed(index, response);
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
        // A cursor sent before leads to a page printed before: the server's
        // pages go round in a circle (A, B, A, ...), each saying more follow.
        if (!cursors_sent_.insert(*next).second) {
          return Failed(index, "it leads back to an earlier page (the server's cursors go round in a circle)");
        }
        cursor_ = std::move(*next);
        cursor_known_ = index + 1;
      }
      // A table or a filter holds every record until the end: what it holds
      // is bounded as one answer is.
      if (stream_->Holds()) {
        for (std::string_view record : records) held_ += record.size() + 1;
        if (held_ > MaxHeld()) return HoldFailed(index);
      }
      // The next requests go out before this page is printed.
      if (!last) TESSARO_TRY(Fill(index + 1));
      if (decoded) {
        TESSARO_TRY(stream_->AddDecoded(*decoded, count));
      } else {
        TESSARO_TRY(stream_->Add(response.body, records));
      }
      printed_ += static_cast<std::int64_t>(count);
      exchange_.progress().Records(printed_, total_.value_or(-1), static_cast<std::int64_t>(index + 1));
      if (last) return stream_->End();
    }
  }

 private:
  struct Pending {
    std::size_t index;
    std::size_t id;
    http::Prepared prepared;
  };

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

  // Whether page `index` is worth asking for yet.
  bool Wanted(std::size_t index) const {
    if (req_.paging.style == "cursor") return PageWanted(req_, index, std::nullopt) && cursor_known_ == index;
    return PageWanted(req_, index, total_);
  }

  base::Status Start(std::size_t index, std::deque<Pending>::iterator where) {
    auto target = PageTarget(req_, index, cursor_);
    if (!target) return Failed(index, target.error().message);
    APIRequest request;
    request.target = std::move(*target);
    request.headers = req_.header_params;
    auto prepared = http::Prepare(exchange_.transport(), exchange_.MakeCall(request));
    if (!prepared) return base::Fail(prepared.error());
    const std::size_t id = pipeline_->Start(prepared->request);
    pending_.insert(where, Pending{index, id, std::move(*prepared)});
    return base::Ok();
  }

  // The answer of page `index` (the first one pending), tried again where
  // that may help; an answer of any status.
  base::Result<http::Response> Fetch(std::size_t index) {
    for (int attempt = 0;; ++attempt) {
      Pending page = std::move(pending_.front());
      pending_.pop_front();
      http::SendResult sent = pipeline_->Wait(page.id);
      TryOutcome outcome;
      outcome.timed_out = sent.timed_out;
      if (sent.response) {
        outcome.status = sent.response->status;
        outcome.retry_after = sent.response->headers.Get("Retry-After");
      }
      // Half a second, then twice as long each time, unless the server
      // says how long.
      const auto pause =
          RetryPause(exchange_.policy(), "GET", false, outcome, attempt, session_.clock().Now());
      if (!pause) return http::Complete(exchange_.transport(), page.prepared, std::move(sent));
      session_.clock().Sleep(*pause);
      TESSARO_TRY(Start(index, pending_.begin()));
    }
  }

  std::string FailedPrefix(std::size_t index) const {
    return "page " + std::to_string(index + 1) + " failed after " + std::to_string(printed_) + " records";
  }

  static base::Error Paging(base::Error error) { return error.As(base::ErrorKind::kPaging); }

  base::Status Failed(std::size_t index, const std::string& why) const {
    return base::Fail(Paging(base::Error{FailedPrefix(index) + ": " + why}));
  }

  // Page `index` was answered with status 400 or more. Outside agent mode
  // its body follows "Error: HTTP <status>" on standard error. Agent mode
  // reports it as the unpaged command does: the body on standard output
  // (on a line of its own after a cut list) and one JSON line with the
  // status and the API's code on standard error.
  base::Status AnswerFailed(std::size_t index, const http::Response& response) {
    base::IOStreams& io = session_.io();
    if (req_.options.agent && printed_ > 0 && !stream_->Holds()) io.out.Write("\n");
    io.out.Flush();
    const base::Error error = exchange_.Refuse(response, response.body);
    io.out.Flush();
    return base::Fail(Paging(error.Wrap(FailedPrefix(index))));
  }

  // The bytes a table or a filter may hold: the answer limit.
  std::size_t MaxHeld() const {
    const std::size_t mib = exchange_.limits().max_answer_mib;
    return mib > (std::numeric_limits<std::size_t>::max() >> 20) ? std::numeric_limits<std::size_t>::max() : mib << 20;
  }

  base::Status HoldFailed(std::size_t index) const {
    const std::string where = req_.filter != nullptr ? "--jq" : "a table";
    return Failed(index, "the records held for " + where + " pass " + std::to_string(exchange_.limits().max_answer_mib) +
                             " MiB (TESSARO_MAX_ANSWER_MB); --json, -o csv, -o yaml and --agent print page by page "
                             "without holding them");
  }

  Session& session_;
  const PagedRequest& req_;
  Exchange exchange_;  // outlives the pipeline and the exchanges in it
  std::unique_ptr<http::Pipeline> pipeline_;
  std::unique_ptr<output::RecordStream> stream_;
  std::deque<Pending> pending_;
  std::size_t next_ = 0;  // the first page not yet started
  std::string cursor_;
  std::size_t cursor_known_ = 0;                  // the page the cursor leads to
  std::unordered_set<std::string> cursors_sent_;  // every cursor a page went out with
  std::optional<std::int64_t> total_;
  std::optional<std::string> previous_first_id_;
  std::int64_t printed_ = 0;
  std::size_t held_ = 0;  // bytes of the records a holding stream took
};

}  // namespace

base::Status PaginateOperation(Session& session, const RequestOptions& options, const vandra::HandlerData& data,
                              const OperationInput& input) {
  const output::GlobalOptions& opts = options.output;
  PagedRequest request;
  request.path = data.path;
  request.paging = *data.paging;
  const std::vector<std::string_view> params = vandra::PagingParams(request.paging.style);
  if (params.empty()) return base::Fail("unknown paging style \"" + request.paging.style + "\"");
  for (const ParamValue& param : input.query) {
    if (param.name == params[0] || param.name == params[1]) {
      // A whole number from the flag of an integer or number parameter.
      std::int64_t number = 0;
      if (param.number.kind != FlagNumber::Kind::kNone) {
        auto read = PagingFlagNumber(param.number, param.flag);
        if (!read) return base::Fail(read.error());
        number = *read;
      }
      if (param.name == params[0]) {
        request.page_size = number > 0 ? number : request.paging.page_size;
      } else if (request.paging.style == "cursor") {
        request.start_after = param.text;
      } else {
        request.start_number = number;
      }
      request.query.push_back(QueryPart{http::QueryEscape(param.name), ""});
      continue;
    }
    for (const std::string& value : param.sent) {
      request.query.push_back(QueryPart{http::QueryEscape(param.name), value});
    }
  }
  if (request.page_size == 0) request.page_size = request.paging.page_size;
  request.header_params = input.headers;
  request.max_items = options.max_items;
  // A filter is compiled before anything is sent.
  auto filter = CompileFilter(options.jq);
  if (!filter) return base::Fail(filter.error());
  if (*filter) request.filter = &**filter;
  request.options = opts;
  const config::Config& cfg = session.Config();
  request.default_output = [&cfg] { return cfg.settings.default_output; };
  if (opts.agent) {
    request.format = "agent";
  } else {
    request.format = output::ResolveFormat(opts, session.io().stdout_is_tty, request.default_output);
  }
  return Paginate(session, options, request);
}

base::Status Paginate(Session& session, const RequestOptions& options, const PagedRequest& request) {
  if (vandra::PagingParams(request.paging.style).empty()) {
    return base::Fail("unknown paging style \"" + request.paging.style + "\"");
  }
  if (request.page_size < 1) return base::Fail("the page size must be 1 or more");
  if (request.max_items < 0) return base::Fail("--max-items must be 0 or more");
  if (options.dry_run) {
    auto target = PageTarget(request, 0, request.start_after);
    if (!target) return base::Fail(target.error());
    APIRequest first;
    first.target = std::move(*target);
    first.headers = request.header_params;
    return PrintDryRun(session, options, first);
  }
  PageRun run(session, options, request);
  return run.Run();
}

base::Result<std::int64_t> PagingFlagNumber(const FlagNumber& flag, std::string_view name) {
  double d = 0;
  if (flag.kind == FlagNumber::Kind::kInt) {
    // Compared as it is: a double would round the largest values.
    const std::int64_t n = flag.whole;
    if (n >= 0 && n <= kMaxPagingFlag) return n;
    d = -1;
  }
  if (flag.kind == FlagNumber::Kind::kFloat) d = flag.real;
  // NaN fails the first test; a fraction the second.
  if (!(d >= 0 && d <= static_cast<double>(kMaxPagingFlag)) || d != static_cast<double>(static_cast<std::int64_t>(d))) {
    return base::Fail("--" + std::string(name) + " must be a whole number from 0 to " + std::to_string(kMaxPagingFlag) +
                      " with --paginate");
  }
  return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> PageStart(const PagedRequest& request, std::size_t index) {
  const std::optional<std::int64_t> n = Signed(index);
  if (!n) return std::nullopt;
  if (request.paging.style == "offset") return MulAdd(*n, request.page_size, request.start_number);
  return MulAdd(*n, 1, std::max<std::int64_t>(request.start_number, 1));
}

bool PageWanted(const PagedRequest& request, std::size_t index, std::optional<std::int64_t> total) {
  const std::optional<std::int64_t> n = Signed(index);
  if (!n) return false;
  if (request.max_items > 0) {
    // The records of the pages before this one.
    const std::optional<std::int64_t> before = MulAdd(*n, request.page_size, 0);
    if (!before || *before >= request.max_items) return false;
  }
  if (request.paging.style == "cursor") return true;
  const std::optional<std::int64_t> start = PageStart(request, index);
  if (!start) return false;
  if (!total || index == 0) return true;
  // The position of the page's first record in the whole list.
  const std::optional<std::int64_t> first =
      request.paging.style == "offset" ? start : MulAdd(*start - 1, request.page_size, 0);
  return first && *first < *total;
}

base::Result<std::string> PageTarget(const PagedRequest& request, std::size_t index, std::string_view cursor) {
  const std::vector<std::string_view> params = vandra::PagingParams(request.paging.style);
  if (params.size() < 2) return base::Fail("unknown paging style \"" + request.paging.style + "\"");
  const std::string_view size_name = params[0];
  const std::string_view start_name = params[1];
  std::string start;
  if (request.paging.style == "cursor") {
    start = http::QueryEscape(cursor);
  } else {
    const std::optional<std::int64_t> number = PageStart(request, index);
    if (!number) {
      return base::Fail("its " + std::string(start_name) + " would pass " +
                        std::to_string(std::numeric_limits<std::int64_t>::max()));
    }
    start = std::to_string(*number);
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
  for (const QueryPart& part : request.query) {
    const std::string name = QueryUnescape(part.name);
    if (name == size_name) {
      if (!size_done) add(part.name, std::to_string(request.page_size));
      size_done = true;
    } else if (name == start_name) {
      if (!start_done && !start.empty()) add(part.name, start);
      start_done = true;
    } else {
      add(part.name, part.value);
    }
  }
  if (!size_done) add(size_name, std::to_string(request.page_size));
  if (!start_done && !start.empty()) add(start_name, start);
  return request.path + query;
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
