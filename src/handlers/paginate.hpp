// Fetching every page of a list operation and printing the records as one
// list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "handlers/options.hpp"
#include "handlers/paging_policy.hpp"
#include "handlers/session.hpp"
#include "http/headers.hpp"
#include "jq/filter.hpp"
#include "output/format.hpp"
#include "vandra/vandra.hpp"

namespace handlers {

// Runs the pages of `request`: pages of the offset and page styles are
// fetched ahead (several in flight: see http::Pipeline) and printed in
// order, cursor pages as soon as the previous page's last id is known.
// Stops on "X-Has-More: false"; without that header, on a page shorter
// than the page size. A page that fails with 429, 502, 503, 504 or a
// dropped connection is tried again up to kPageRetries times, after its
// Retry-After (at most kMaxRetryWait seconds) or a growing pause. Any
// other failure ends the run with an error naming the page and the
// records printed before it; what was printed is then left unterminated.
// Such failures are also: a page that repeats the previous page's first
// id, a cursor page whose last id was sent as a cursor before (the pages
// go round in a circle), a page whose offset or number would pass
// INT64_MAX, and records held for a table or a filter that pass the
// answer limit (TESSARO_MAX_ANSWER_MB). A failing answer in agent mode
// leaves its body on standard output and one JSON line on standard error
// (output::WriteAgentError, with its status and the API's code), the
// error returned being silent. With --dry-run the first page's request is
// printed as PrintDryRun prints it, and nothing is sent.
base::Status Paginate(Session& session, const RequestOptions& options, const PagedRequest& request);

// Paginate for an operation command, from the values of its flags
// (`input`): --limit is the page size (the operation's largest when not
// given), --offset, --page or --starting-after the starting point.
base::Status PaginateOperation(Session& session, const RequestOptions& options, const vandra::HandlerData& data,
                               const OperationInput& input);

// The largest page size, offset or page number a paging flag takes.
inline constexpr std::int64_t kMaxPagingFlag = 1'000'000'000'000'000;

// The number an integer or number flag (its value `flag`, its name `name`)
// gives as a paging parameter: 0 when there is no such flag. Fails when it is not a
// whole number from 0 to kMaxPagingFlag: "--<name> must be a whole number
// from 0 to 1000000000000000 with --paginate".
base::Result<std::int64_t> PagingFlagNumber(const FlagNumber& flag, std::string_view name);

// Tries of a failing page after the first.
inline constexpr int kPageRetries = 3;

}  // namespace handlers
