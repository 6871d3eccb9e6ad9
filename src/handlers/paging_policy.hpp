// When a paged run asks for which page, and what it makes of each answer:
// the paging decisions without the network, so that they can be tested
// over made-up answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "http/headers.hpp"
#include "jq/filter.hpp"
#include "output/format.hpp"
#include "output/stream.hpp"
#include "vandra/vandra.hpp"

namespace handlers {

// One query parameter: its name as sent (percent-encoded) and its value
// as sent.
struct QueryPart {
  std::string name;
  std::string value;
};

// What a paged run sends and how it prints.
struct PagedRequest {
  std::string path;  // without a query
  // The query of every page in order; the paging parameters among them
  // are replaced by each page's values (or added at the end).
  std::vector<QueryPart> query;
  vandra::PagingMeta paging;
  std::int64_t page_size = 0;  // records asked for per page
  // The starting point: the first offset or page number (0: the style's
  // first), or the id to start after (empty: the first record).
  std::int64_t start_number = 0;
  std::string start_after;
  std::int64_t max_items = 0;  // records in all at most; 0: no limit
  std::vector<http::Header> header_params;
  // How to print: see output::NewRecordStream.
  output::RecordForm form = output::RecordForm::kTable;
  // With a filter, the records are gathered into one list that the filter
  // runs over once, its results printed as PrintFiltered prints them with
  // `options` and `default_output` (`format` is then unused).
  jq::Filter* filter = nullptr;
  output::GlobalOptions options;
  output::DefaultOutputFn default_output;
};

// Pages in flight at once for the styles whose next page is known ahead.
inline constexpr std::size_t kLookAhead = 6;

// What the policy reads of one page's answer.
struct PageAnswer {
  std::size_t received = 0;  // the records on the page
  // The "id" of record `at` when it is a text (`at` below `received`).
  std::function<std::optional<std::string>(std::size_t at)> id_at;
  const std::string* has_more = nullptr;     // the X-Has-More header
  const std::string* total_count = nullptr;  // the X-Total-Count header
};

// What to do with a page: print its first `count` records, and end the
// run after them when `last`.
struct PageStep {
  std::size_t count = 0;
  bool last = false;
};

// The decisions of one paged run, page after page in order. Offset and
// page pages are asked for ahead (up to kLookAhead in flight, none beyond
// a known total or --max-items), cursor pages once the previous page's
// last id is known. A page ends the run when it is empty, says
// "X-Has-More: false", or, without that header, holds fewer records than
// the page size; --max-items cuts the page that reaches it.
class PagingPolicy {
 public:
  explicit PagingPolicy(const PagedRequest& request);

  // The pages to ask for now, in order, before the answer of page `index`
  // is waited for: that page when it is not asked for yet, then the pages
  // ahead that are worth asking for. The first page comes alone: its
  // headers may show that there is nothing ahead.
  std::vector<std::size_t> ToStart(std::size_t index);

  // The answer of page `index` (the pages are taken in order). Fails, with
  // the whole message ("page N failed after M records: ..."), on a page
  // that repeats the previous page's first id, a cursor page whose last
  // record has no id, and a cursor sent before (the pages go round in a
  // circle).
  base::Result<PageStep> Take(std::size_t index, const PageAnswer& answer);

  // The records of a page taken were printed.
  void Printed(std::size_t count) { printed_ += static_cast<std::int64_t>(count); }

  // "page <index + 1> failed after <printed> records: <why>".
  std::string Failure(std::size_t index, std::string_view why) const;
  // The same without ": <why>".
  std::string FailurePrefix(std::size_t index) const;

  // The cursor the next page starts after (the cursor style).
  const std::string& cursor() const { return cursor_; }
  std::int64_t printed() const { return printed_; }
  // The server's X-Total-Count, once it gave one.
  std::optional<std::int64_t> total() const { return total_; }

 private:
  bool Wanted(std::size_t index) const;

  const PagedRequest& req_;
  std::size_t next_ = 0;  // the first page not asked for yet
  std::string cursor_;
  std::size_t cursor_known_ = 0;                  // the page the cursor leads to
  std::unordered_set<std::string> cursors_sent_;  // every cursor a page went out with
  std::optional<std::int64_t> total_;
  std::optional<std::string> previous_first_id_;
  std::int64_t printed_ = 0;
};

// The value of the starting parameter of page `index` (from 0) of the
// offset and page styles: the offset of its first record, or its page
// number. Nullopt when it would pass INT64_MAX.
std::optional<std::int64_t> PageStart(const PagedRequest& request, std::size_t index);

// Whether page `index` (from 0) of the offset or page style may hold
// records to print: it starts below --max-items and, when the server gave
// its `total` (X-Total-Count), below the total or it is the first page.
bool PageWanted(const PagedRequest& request, std::size_t index, std::optional<std::int64_t> total);

// The path and query of page `index`: the request's query in order, its
// paging parameters given the page's size and start (added at the end
// when the query lacks them). A page of the cursor style starts after
// `cursor` (empty: at the first record). Fails when PageStart does.
base::Result<std::string> PageTarget(const PagedRequest& request, std::size_t index, std::string_view cursor);

// The percent-decoded form of a query name or value ("+" stays "+").
std::string QueryUnescape(std::string_view text);

}  // namespace handlers
