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

// The "id" member of a record when it is a string; nullopt otherwise.
std::optional<std::string> RecordID(const json::Value& record) {
  const json::Value* id = record.Find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return std::string(id->as_string());
}

// The same from a record's text, decoded with `decoder`.
std::optional<std::string> RecordID(std::string_view record, json::Decoder& decoder) {
  if (record.empty() || record.front() != '{') return std::nullopt;
  auto value = decoder.Decode(record);
  if (!value) return std::nullopt;
  return RecordID(*value);
}

// Whether `text` starts with "[", after white space.
bool StartsList(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '[';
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
        policy_(request),
        exchange_(session, request.options.agent, options.api_key, RetryPolicy{Retries::kPersistent, kPageRetries, 500},
                  ProgressReport::Counting::kRecords) {}

  base::Status Run() {
    TESSARO_TRY(exchange_.Open());
    pipeline_ = exchange_.transport().OpenPipeline();
    if (req_.filter != nullptr) {
      stream_ = std::make_unique<FilterStream>(req_, session_.io());
    } else {
      stream_ = output::NewRecordStream(req_.form, session_.io());
    }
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
      // The indented JSON form and CSV are written from a quick reading of
      // the page, without its value, where that gives the same text.
      const bool quick = (stream_->TakesIndented() || stream_->TakesList()) && StartsList(response.body) &&
                         decoder_.ReadList(response.body);
      std::optional<json::Value> decoded;
      if (!quick && stream_->Decodes() && StartsList(response.body)) {
        // A text that starts a list decodes to one or fails, leaving the
        // text as it was.
        auto value = decoder_.DecodeTaking(response.body);
        if (value) decoded = std::move(*value);
      }
      std::vector<std::string_view> records;
      if (!decoded && !quick) {
        auto split = decoder_.ArrayElements(response.body);
        if (!split) {
          // Bytes that are not UTF-8 become U+FFFD, as when one answer is decoded.
          response.body = json::RepairUtf8(response.body);
          split = decoder_.ArrayElements(response.body);
        }
        if (!split) return Failed(index, "the answer is not a JSON list: " + split.error().message);
        records = std::move(*split);
      }
      const std::size_t received = quick ? decoder_.ListSize() : decoded ? decoded->size() : records.size();
      auto record_id = [&](std::size_t at) {
        if (quick) return decoder_.ListID(at);
        return decoded ? RecordID(decoded->items()[at]) : RecordID(records[at], decoder_);
      };

      PageAnswer answer;
      answer.received = received;
      answer.id_at = record_id;
      answer.has_more = response.headers.Get("X-Has-More");
      answer.total_count = response.headers.Get("X-Total-Count");
      auto step = policy_.Take(index, answer);
      if (!step) return base::Fail(Paging(step.error()));
      const std::size_t count = step->count;
      const bool last = step->last;
      if (!decoded && !quick) records.resize(count);
      // A table or a filter holds every record until the end: what it holds
      // is bounded as one answer is.
      if (stream_->Holds()) {
        for (std::string_view record : records) held_ += record.size() + 1;
        if (held_ > MaxHeld()) return HoldFailed(index);
      }
      // The next requests go out before this page is printed.
      if (!last) TESSARO_TRY(Fill(index + 1));
      if (quick && stream_->TakesList()) {
        TESSARO_TRY(stream_->AddList(decoder_.ListElements().first(count)));
      } else if (quick) {
        if (count > 0) {
          indented_.clear();
          decoder_.AppendIndentedElements(count, indented_);
          TESSARO_TRY(stream_->AddIndented(indented_));
        }
      } else if (decoded) {
        TESSARO_TRY(stream_->AddDecoded(*decoded, count));
      } else {
        TESSARO_TRY(stream_->Add(response.body, records));
      }
      policy_.Printed(count);
      exchange_.progress().Records(policy_.printed(), policy_.total().value_or(-1),
                                   static_cast<std::int64_t>(index + 1));
      if (last) return stream_->End();
    }
  }

 private:
  struct Pending {
    std::size_t index;
    std::size_t id;
    http::Prepared prepared;
  };

  // Starts the pages the policy asks for before page `index` is waited for.
  base::Status Fill(std::size_t index) {
    for (std::size_t page : policy_.ToStart(index)) TESSARO_TRY(Start(page, pending_.end()));
    return base::Ok();
  }

  base::Status Start(std::size_t index, std::deque<Pending>::iterator where) {
    auto target = PageTarget(req_, index, policy_.cursor());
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
      const auto pause = RetryPause(exchange_.policy(), "GET", false, outcome, attempt, session_.clock().Now());
      if (!pause) return http::Complete(exchange_.transport(), page.prepared, std::move(sent));
      session_.clock().Sleep(*pause);
      TESSARO_TRY(Start(index, pending_.begin()));
    }
  }

  static base::Error Paging(base::Error error) { return error.As(base::ErrorKind::kPaging); }

  base::Status Failed(std::size_t index, const std::string& why) const {
    return base::Fail(Paging(base::Error{policy_.FailurePrefix(index) + ": " + why}));
  }

  // Page `index` was answered with status 400 or more. Outside agent mode
  // its body follows "Error: HTTP <status>" on standard error. Agent mode
  // reports it as the unpaged command does: the body on standard output
  // (on a line of its own after a cut list) and one JSON line with the
  // status and the API's code on standard error.
  base::Status AnswerFailed(std::size_t index, const http::Response& response) {
    base::IOStreams& io = session_.io();
    if (req_.options.agent && policy_.printed() > 0 && !stream_->Holds()) io.out.Write("\n");
    io.out.Flush();
    const base::Error error = exchange_.Refuse(response, response.body);
    io.out.Flush();
    return base::Fail(Paging(error.Wrap(policy_.FailurePrefix(index))));
  }

  // The bytes a table or a filter may hold: the answer limit.
  std::size_t MaxHeld() const {
    const std::size_t mib = exchange_.limits().max_answer_mib;
    return mib > (std::numeric_limits<std::size_t>::max() >> 20) ? std::numeric_limits<std::size_t>::max() : mib << 20;
  }

  base::Status HoldFailed(std::size_t index) const {
    const std::string where = req_.filter != nullptr ? "--jq" : "a table";
    return Failed(index, "the records held for " + where + " pass " +
                             std::to_string(exchange_.limits().max_answer_mib) +
                             " MiB (TESSARO_MAX_ANSWER_MB); --json, -o csv, -o yaml and --agent print page by page "
                             "without holding them");
  }

  Session& session_;
  const PagedRequest& req_;
  PagingPolicy policy_;
  Exchange exchange_;  // outlives the pipeline and the exchanges in it
  std::unique_ptr<http::Pipeline> pipeline_;
  std::unique_ptr<output::RecordStream> stream_;
  std::deque<Pending> pending_;
  // Reads every page: one parser for the run, rather than one set up for
  // each page.
  json::Decoder decoder_;
  std::string indented_;  // a page's records in the indented JSON form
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
      } else if (request.paging.style == vandra::PagingStyle::kCursor) {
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
    request.form = output::RecordForm::kAgent;
  } else {
    request.form = output::FormOf(
        output::FormatOf(output::ResolveFormat(opts, session.io().stdout_is_tty, request.default_output)));
  }
  return Paginate(session, options, request);
}

base::Status Paginate(Session& session, const RequestOptions& options, const PagedRequest& request) {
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

}  // namespace handlers
