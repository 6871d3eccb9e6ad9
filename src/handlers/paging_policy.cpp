#include "handlers/paging_policy.hpp"

#include <algorithm>
#include <limits>

#include "http/request.hpp"

namespace handlers {

namespace {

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

}  // namespace

PagingPolicy::PagingPolicy(const PagedRequest& request) : req_(request), cursor_(request.start_after) {
  // The first page goes out with the starting cursor (none: the first
  // record), which no later page may lead back to.
  cursors_sent_.insert(cursor_);
}

std::vector<std::size_t> PagingPolicy::ToStart(std::size_t index) {
  std::vector<std::size_t> pages;
  const std::size_t window = req_.paging.style == vandra::PagingStyle::kCursor || index == 0 ? 1 : kLookAhead;
  // The page to print next is always asked for, whatever the headers said
  // before.
  if (next_ == index) pages.push_back(next_++);
  while (next_ < index + window && Wanted(next_)) pages.push_back(next_++);
  return pages;
}

bool PagingPolicy::Wanted(std::size_t index) const {
  if (req_.paging.style == vandra::PagingStyle::kCursor)
    return PageWanted(req_, index, std::nullopt) && cursor_known_ == index;
  return PageWanted(req_, index, total_);
}

std::string PagingPolicy::FailurePrefix(std::size_t index) const {
  return "page " + std::to_string(index + 1) + " failed after " + std::to_string(printed_) + " records";
}

std::string PagingPolicy::Failure(std::size_t index, std::string_view why) const {
  return FailurePrefix(index) + ": " + std::string(why);
}

base::Result<PageStep> PagingPolicy::Take(std::size_t index, const PageAnswer& answer) {
  const std::size_t received = answer.received;
  // A server that ignores the paging parameter sends the same page again
  // and again.
  std::optional<std::string> first_id = received > 0 ? answer.id_at(0) : std::nullopt;
  if (index > 0 && first_id && first_id == previous_first_id_) {
    return base::Fail(Failure(index, "it repeats the previous page (the server ignored the paging parameter)"));
  }
  previous_first_id_ = std::move(first_id);

  if (auto total = WholeNumber(answer.total_count)) total_ = *total;
  PageStep step;
  if (answer.has_more != nullptr) {
    step.last = http::EqualFold(*answer.has_more, "false");
  } else {
    step.last = received < static_cast<std::size_t>(req_.page_size);
  }
  if (received == 0) step.last = true;
  step.count = received;
  if (req_.max_items > 0) {
    const auto left = static_cast<std::size_t>(req_.max_items - printed_);
    if (step.count >= left) {
      step.count = left;
      step.last = true;
    }
  }
  if (!step.last && req_.paging.style == vandra::PagingStyle::kCursor) {
    auto next = answer.id_at(step.count - 1);
    if (!next)
      return base::Fail(Failure(index + 1, "the last record of page " + std::to_string(index + 1) + " has no id"));
    // A cursor sent before leads to a page printed before: the server's
    // pages go round in a circle (A, B, A, ...), each saying more follow.
    if (!cursors_sent_.insert(*next).second) {
      return base::Fail(Failure(index, "it leads back to an earlier page (the server's cursors go round in a circle)"));
    }
    cursor_ = std::move(*next);
    cursor_known_ = index + 1;
  }
  return step;
}

std::optional<std::int64_t> PageStart(const PagedRequest& request, std::size_t index) {
  const std::optional<std::int64_t> n = Signed(index);
  if (!n) return std::nullopt;
  if (request.paging.style == vandra::PagingStyle::kOffset) return MulAdd(*n, request.page_size, request.start_number);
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
  if (request.paging.style == vandra::PagingStyle::kCursor) return true;
  const std::optional<std::int64_t> start = PageStart(request, index);
  if (!start) return false;
  if (!total || index == 0) return true;
  // The position of the page's first record in the whole list.
  const std::optional<std::int64_t> first =
      request.paging.style == vandra::PagingStyle::kOffset ? start : MulAdd(*start - 1, request.page_size, 0);
  return first && *first < *total;
}

base::Result<std::string> PageTarget(const PagedRequest& request, std::size_t index, std::string_view cursor) {
  const std::vector<std::string_view> params = vandra::PagingParams(request.paging.style);
  const std::string_view size_name = params[0];
  const std::string_view start_name = params[1];
  std::string start;
  if (request.paging.style == vandra::PagingStyle::kCursor) {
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
