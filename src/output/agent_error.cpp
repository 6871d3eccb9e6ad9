#include "output/agent_error.hpp"

#include <utility>
#include <vector>

#include "json/decode.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "output/printers.hpp"

namespace output {

AgentError AgentErrorFromAnswer(int status, std::string_view body) {
  AgentError error{"HTTP " + std::to_string(status), status, {}};
  auto value = json::Decode(body);
  if (!value) return error;
  const json::Value* detail = value->Find("error");
  if (detail == nullptr) return error;
  if (const json::Value* code = detail->Find("code"); code != nullptr && code->is_string()) {
    error.code = std::string(code->as_string());
  }
  if (const json::Value* message = detail->Find("message"); message != nullptr && message->is_string()) {
    if (!message->as_string().empty()) error.message += ": " + std::string(message->as_string());
  }
  return error;
}

void WriteAgentError(const AgentError& error, base::Writer& err) {
  std::vector<std::pair<std::string, json::Value>> members;
  members.emplace_back("message", json::Value::String(error.message));
  if (error.status != 0) members.emplace_back("status", json::Value::Number(error.status));
  if (!error.code.empty()) members.emplace_back("code", json::Value::String(error.code));
  std::vector<std::pair<std::string, json::Value>> outer;
  outer.emplace_back("error", json::Value::Object(std::move(members)));
  // The message may quote the server; C1 controls, which JSON leaves as
  // they are, would reach whatever shows the line.
  C1EscapingWriter escaping(err);
  escaping.Write(json::CompactString(json::Value::Object(std::move(outer))) + "\n");
}

}  // namespace output
