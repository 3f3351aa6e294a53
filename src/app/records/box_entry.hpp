#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/grant_profile.hpp"
#include "records/json_fields.hpp"

namespace olto_app::records {

// One box of the per-user registry as `boxes list` prints it.
struct BoxEntry {
  std::string id;
  std::string name;
  std::string slug;
  std::string workspace_path;
  std::string mount_path;
  std::optional<std::string> description;
  std::optional<std::string> created_at;
  bool workspace_exists = false;
  bool mounted = false;
  std::optional<std::uint64_t> revision;
  bool hosted_connected = false;
  std::optional<std::string> hosted_drive_id;
  bool active = false;
  std::optional<std::string> template_id;
  std::optional<std::string> template_name;
  std::optional<std::string> grant_profile;
  std::optional<std::vector<std::string>> mcp_tools;
  std::optional<std::int64_t> total_mcp_tools;
  std::optional<std::vector<std::string>> cli_tools;
  std::optional<std::string> bin_dir;
  std::optional<bool> starter_files_seeded;

  // The template's name, else its id as words ("research-readonly" shows
  // as "Research Readonly").
  std::optional<std::string> displayTemplateName() const;
  // None when the box names no profile; an unknown word stays unknown.
  std::optional<NamedGrantProfile> resolvedGrantProfile() const;
  bool operator==(const BoxEntry&) const = default;
};

struct BoxesListData {
  std::optional<std::string> active_box_id;
  std::vector<BoxEntry> boxes;

  // The listed active box: the given id, else the first box flagged active.
  std::optional<std::string> activeBoxId() const;
};

struct BoxesEnvelope {
  std::optional<bool> ok;
  std::optional<BoxesListData> data;
  std::optional<std::string> active_box_id;
  std::optional<std::vector<BoxEntry>> boxes;

  BoxesListData resolved() const;
};

Read<BoxEntry> readBoxEntry(const nlohmann::json& value);
Read<BoxesEnvelope> readBoxesEnvelope(const nlohmann::json& value);

// A one-box reply: the envelope's data, else the bare record, else none.
std::optional<BoxEntry> decodeBoxReply(std::string_view output);

}  // namespace olto_app::records
