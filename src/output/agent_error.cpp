/*
 * Turns a failed HTTP answer into an AgentError and writes such an error as one line of JSON.
 * AgentErrorFromAnswer reads the body leniently, so anything it cannot find stays empty.
 * WriteAgentError then drops those empty fields, so a reader sees just what was known.
 */
#include "output/agent_error.hpp"

#include <utility>
#include <vector>

#include "json/decode.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "output/printers.hpp"

namespace output {

namespace {

// The text of `object`'s member `name`, or empty.
std::string Text(const json::Value& object, std::string_view name) {
  // A member of another type, such as a numeric code, counts as absent and is not converted.
  const json::Value* member = object.Find(name);
  return member != nullptr && member->is_string() ? std::string(member->as_string()) : std::string();
}

}  // namespace

AgentError AgentErrorFromAnswer(int status, std::string_view body) {
  // Set before decoding, so a body that is not JSON, or has no "error" member, still yields a
  // usable message.
  AgentError error{"HTTP " + std::to_string(status), status, {}, {}, {}};
  auto value = json::Decode(body);
  if (!value) return error;
  const json::Value* detail = value->Find("error");
  if (detail == nullptr) return error;
  error.code = Text(*detail, "code");
  error.request_id = Text(*detail, "request_id");
  error.param = Text(*detail, "param");
  // Status 404 with message "no such item" gives "HTTP 404: no such item"; without one, no
  // dangling colon is left.
  if (std::string message = Text(*detail, "message"); !message.empty()) error.message += ": " + message;
  return error;
}

void WriteAgentError(const AgentError& error, base::Writer& err) {
  std::vector<std::pair<std::string, json::Value>> members;
  members.emplace_back("message", json::Value::String(error.message));
  if (error.status != 0) members.emplace_back("status", json::Value::Number(error.status));
  if (!error.code.empty()) members.emplace_back("code", json::Value::String(error.code));
  if (!error.request_id.empty()) members.emplace_back("request_id", json::Value::String(error.request_id));
  if (!error.param.empty()) members.emplace_back("param", json::Value::String(error.param));
  std::vector<std::pair<std::string, json::Value>> outer;
  outer.emplace_back("error", json::Value::Object(std::move(members)));
  // The message may quote the server; C1 controls, which JSON leaves as
  // they are, would reach whatever shows the line.
  C1EscapingWriter escaping(err);
  escaping.Write(json::CompactString(json::Value::Object(std::move(outer))) + "\n");
}

}  // namespace output
