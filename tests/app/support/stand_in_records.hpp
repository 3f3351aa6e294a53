/*
 * Turns the maps that tests write in QML into the app's own record types. A value goes through
 * standInJson to become JSON, then in the overview, box and release readers through addMissing,
 * which supplies the members a test left out, and last through the app's reader. What that reader
 * refuses is logged with its error text, and comes back as nullopt or, in a list of boxes, is left
 * out.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDebug>
#include <QJsonDocument>
#include <QVariant>
#include <nlohmann/json.hpp>

#include "records/box_entry.hpp"
#include "records/overview.hpp"
#include "records/secret_replies.hpp"

namespace olto_app::testing {

// The screens' tests give overviews and boxes as maps that leave out what a
// screen does not show: the members the program always prints are added,
// empty, and the maps are read by the app's own readers.

inline nlohmann::json standInJson(const QVariant& value) {
  // Needs a map or a list: another kind of variant gives an empty document, and parse throws on
  // its empty text. The type checks at the top of the single-record readers come before the call
  // for this reason.
  return nlohmann::json::parse(QJsonDocument::fromVariant(value).toJson().toStdString());
}

// Fills in defaults at every depth without replacing what a test gave. With the default
// {"account": {"signed_in": false}}, a map without an account gets the whole object, an empty
// account gets only signed_in, and an account with signed_in true stays as it is. Where the
// default is an object, the given member has to be one too, since the recursion indexes it by key.
inline void addMissing(nlohmann::json& object, const nlohmann::json& members) {
  for (const auto& [key, value] : members.items()) {
    if (!object.contains(key)) {
      object[key] = value;
    } else if (value.is_object()) {
      addMissing(object[key], value);
    }
  }
}

// None for a value that is not a map, or one the app cannot read.
inline std::optional<records::Overview> standInOverview(const QVariant& overview) {
  if (overview.typeId() != QMetaType::QVariantMap) {
    return std::nullopt;
  }
  nlohmann::json json = standInJson(overview);
  addMissing(json, {{"cloud", nlohmann::json::object()},
                    {"account", {{"signed_in", false}}},
                    {"authorized", false},
                    {"workspace_exists", false},
                    {"disk", {{"total_bytes", 0}, {"available_bytes", 0}}},
                    {"mount", {{"destination", ""}, {"exists", false}, {"native", false}, {"linked", false}}}});
  // Members printed only in some states, completed where the map has them.
  const std::vector<std::pair<std::string, nlohmann::json>> parts = {
      {"/workspace", {{"root", ""}, {"head_revision", "0"}, {"revision_count", "0"}, {"key_provider", ""}}},
      {"/active_box", {{"id", ""}, {"name", ""}, {"workspace_path", ""}, {"mount_path", ""}}},
      {"/account/profile",
       {{"display_name", ""}, {"organization", ""}, {"role", ""}, {"verification_required", false},
        {"api_url", ""}, {"expires_at", ""}}},
      {"/hosted", {{"connected", false}}},
      {"/recovery", {{"configured", false}}},
      {"/usage", {{"storage_bytes", 0}, {"files", 0}}}};
  // These members are completed but not created: their absence, or a null, is itself a state a
  // test may want to show. contains must run before the indexing, because indexing a non-const
  // json with a pointer adds a null at a path that is not there.
  for (const auto& [path, members] : parts) {
    const nlohmann::json::json_pointer pointer(path);
    if (json.contains(pointer) && json[pointer].is_object()) {
      addMissing(json[pointer], members);
    }
  }
  // The check keeps json["conflicts"] from adding a null member to an overview that has none.
  if (json.contains("conflicts")) {
    for (nlohmann::json& conflict : json["conflicts"]) {
      addMissing(conflict, {{"conflict_id", ""}, {"reason", ""}, {"created_at", ""}});
    }
  }
  auto record = records::readOverview(json);
  if (!record) {
    qWarning() << "a stand-in overview the app cannot read:" << record.error().c_str();
    return std::nullopt;
  }
  return std::move(*record);
}

inline std::vector<records::BoxEntry> standInBoxes(const QVariantList& boxes) {
  std::vector<records::BoxEntry> entries;
  for (const QVariant& box : boxes) {
    nlohmann::json json = standInJson(box);
    addMissing(json, {{"id", ""}, {"name", ""}, {"workspace_path", ""}, {"mount_path", ""}});
    // A refused box is skipped, so the result can be shorter than the list given, and later boxes
    // move up an index.
    if (auto entry = records::readBoxEntry(json)) {
      entries.push_back(std::move(*entry));
    } else {
      qWarning() << "a stand-in box the app cannot read:" << entry.error().c_str();
    }
  }
  return entries;
}

// None for null, or for a map the app cannot read.
inline std::optional<records::Release> standInRelease(const QVariant& offered) {
  if (offered.typeId() != QMetaType::QVariantMap) {
    return std::nullopt;
  }
  nlohmann::json json = standInJson(offered);
  // update_available defaults to true, so a map naming only the latest version already reads as an
  // offered release.
  addMissing(json, {{"current", ""}, {"latest", ""}, {"update_available", true}, {"notes", ""}, {"url", ""}});
  auto release = records::decodeRelease(json.dump());
  if (!release) {
    qWarning() << "a stand-in release the app cannot read:" << release.error().c_str();
    return std::nullopt;
  }
  return std::move(*release);
}

// Nothing is filled in here, so a test's map must hold every member the app's reader asks for.
inline std::optional<records::RecoveryShowResponse> standInRecoveryResponse(const QVariant& response) {
  if (response.typeId() != QMetaType::QVariantMap) {
    return std::nullopt;
  }
  auto read = records::readRecoveryShowResponse(standInJson(response));
  if (!read) {
    qWarning() << "a stand-in recovery answer the app cannot read:" << read.error().c_str();
    return std::nullopt;
  }
  return std::move(*read);
}

}  // namespace olto_app::testing
