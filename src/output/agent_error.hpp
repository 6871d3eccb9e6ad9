// Failures as agent mode reports them: one line of JSON on standard error.
#pragma once

#include <string>
#include <string_view>

#include "base/streams.hpp"

namespace output {

// One failure: the message, the HTTP status when the failure is an answer
// (0 otherwise), and the API's error code, request id and the parameter
// the error is about when the answer carries them.
struct AgentError {
  std::string message;
  int status = 0;
  std::string code;
  std::string request_id;
  std::string param;
};

// The failure an answer of status 400 or more stands for: "HTTP <status>",
// followed by ": " and the API's own message when the body is an API error
// object ({"error":{"code":"...","message":"...","param":"...",
// "request_id":"..."}}), whose other texts it takes too.
AgentError AgentErrorFromAnswer(int status, std::string_view body);

// Writes {"error":{"code":...,"message":...,"param":...,"request_id":...,
// "status":...}} and a line feed, leaving out a status of 0 and empty
// texts. The C1 controls U+0080 to U+009F are written as \u0080 to
// \u009f, as all other controls are.
void WriteAgentError(const AgentError& error, base::Writer& err);

}  // namespace output
