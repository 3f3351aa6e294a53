#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_fields.hpp"

namespace olto_app::records {

// The note a coding agent leaves when it stops.
struct HandoffRecord {
  std::string handoff_id;
  std::string objective;
  std::string base_revision;
  std::optional<std::string> result_revision;
  std::string validation;
  std::string next_action;
  std::string created_at;

  const std::string& id() const { return handoff_id; }
};

struct HandoffsEnvelope {
  std::vector<HandoffRecord> data;
};

Read<HandoffRecord> readHandoffRecord(const nlohmann::json& value);
Read<HandoffsEnvelope> readHandoffsEnvelope(const nlohmann::json& value);
// The handoffs command's whole standard output.
Read<HandoffsEnvelope> decodeHandoffsEnvelope(std::string_view output);

// The prompt that lets another agent take the work over.
std::string handoffPrompt(const HandoffRecord& handoff);

}  // namespace olto_app::records
