#include "records/sync_reply.hpp"

#include "records/json_fields.hpp"

namespace olto_app::records {

namespace {

std::string revisionText(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value != nullptr && value->is_number_unsigned()) {
    return std::to_string(value->get<std::uint64_t>());
  }
  return "0";
}

}  // namespace

std::optional<SyncNotice> syncNotice(std::string_view output) {
  const auto document = parseDocument(output);
  if (!document || !document->is_object()) {
    return std::nullopt;
  }
  const nlohmann::json* data = member(*document, "data");
  if (data == nullptr || !data->is_object()) {
    return std::nullopt;
  }
  const auto mode = optionalText(*data, "mode");
  if (mode && *mode && **mode == "conflict") {
    return SyncNotice{"Sync found a conflict to review", true};
  }
  const std::string revision = revisionText(*data, "revision");
  if (const nlohmann::json* hosted = member(*document, "hosted"); hosted != nullptr && hosted->is_object()) {
    const std::string remote = member(*hosted, "remote_revision") != nullptr ? revisionText(*hosted, "remote_revision")
                                                                              : revision;
    return SyncNotice{"Synced to Olto Drive Cloud · rev " + remote, false};
  }
  if (member(*document, "r2") != nullptr) {
    return SyncNotice{"Synced to encrypted backup · rev " + revision, false};
  }
  return SyncNotice{"Synced locally · rev " + revision, false};
}

}  // namespace olto_app::records
