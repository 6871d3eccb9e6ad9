// The handler every generated operation command runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/number.hpp"
#include "base/result.hpp"
#include "handlers/options.hpp"
#include "handlers/session.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace handlers {

// Binds every operation of the document that has a non-empty operationId to
// `handler`; operations without one get no entry.
vandra::HandlerMap BuildHandlerMap(const openapi::Document& doc, const vandra::Handler& handler);

// Turns the operation's request template and the values its flags gave
// (`input`) into one request and prints the answer: agent mode copies the
// body; otherwise a JSON body goes to output::Print, other bodies are
// written as they are. An answer of status 400 or more is shown by
// Exchange::Refuse and fails with its typed error ("HTTP %d"). Paged runs
// go to PaginateOperation.
base::Status GenericHandler(Session& session, const RequestOptions& options, const vandra::HandlerData& data,
                            const OperationInput& input);

// A number as query and header values carry it (see base::FormatNumber).
using base::FormatNumber;

}  // namespace handlers
