#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDebug>
#include <QJSValue>
#include <QJsonDocument>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <nlohmann/json.hpp>

#include "model/app_actions.hpp"
#include "model/drive/drive_presentation.hpp"
#include "model/settings/recovery_key_presentation.hpp"
#include "model/settings/settings_presentation.hpp"
#include "model/settings/update_status.hpp"
#include "records/box_entry.hpp"
#include "records/overview.hpp"
#include "records/secret_replies.hpp"
#include "text/relative_time.hpp"

namespace olto_app::testing {

// The real presentation and action list for the screens' stand-in models.
// Their overview and box maps leave out what a screen does not show; the
// members the program always prints are added, empty, and the maps are read
// by the app's own readers.
class StandInPresenter : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QVariant present(const QJSValue& overview, const QJSValue& boxes, const QString& activeBoxId,
                               const QString& workspacePath, int agentsConnected, bool loaded, bool locked,
                               bool setupUnfinished, bool busy) const {
    const std::optional<records::Overview> record = overviewRecord(overview);
    std::vector<records::BoxEntry> entries;
    for (const QVariant& box : boxes.toVariant().toList()) {
      nlohmann::json json = toJson(box);
      addMissing(json, {{"id", ""}, {"name", ""}, {"workspace_path", ""}, {"mount_path", ""}});
      if (auto entry = records::readBoxEntry(json)) {
        entries.push_back(std::move(*entry));
      } else {
        qWarning() << "a stand-in box the app cannot read:" << entry.error().c_str();
      }
    }
    return QVariant::fromValue(presentDrive({.overview = record,
                                             .boxes = entries,
                                             .activeBoxId = activeBoxId.toStdString(),
                                             .workspacePath = workspacePath.toStdString(),
                                             .agentsConnected = agentsConnected,
                                             .loaded = loaded,
                                             .locked = locked,
                                             .setupUnfinished = setupUnfinished,
                                             .busy = busy}));
  }

  Q_INVOKABLE QVariant presentSettings(const QJSValue& overview) const {
    return QVariant::fromValue(olto_app::presentSettings(overviewRecord(overview), text::systemNow()));
  }

  // The recovery card's key from the overview's and a status map.
  Q_INVOKABLE QVariant presentRecoveryKey(const QJSValue& overview, const QJSValue& status) const {
    const std::optional<records::Overview> record = overviewRecord(overview);
    std::optional<records::RecoveryShowResponse> response;
    if (status.isObject()) {
      if (auto read = records::readRecoveryShowResponse(toJson(status.toVariant()))) {
        response = std::move(*read);
      } else {
        qWarning() << "a stand-in recovery status the app cannot read:" << read.error().c_str();
      }
    }
    return QVariant::fromValue(
        olto_app::presentRecoveryKey(record ? record->recovery : std::nullopt, response));
  }

  // The updates card's line from a release map (null: none offered).
  Q_INVOKABLE QVariant presentUpdateStatus(const QJSValue& offered, bool checking, const QString& message,
                                           const QString& host) const {
    std::optional<records::Release> release;
    if (offered.isObject()) {
      nlohmann::json json = toJson(offered.toVariant());
      addMissing(json, {{"current", ""}, {"latest", ""}, {"update_available", true}, {"notes", ""}, {"url", ""}});
      if (auto read = records::decodeRelease(json.dump())) {
        release = std::move(*read);
      } else {
        qWarning() << "a stand-in release the app cannot read:" << read.error().c_str();
      }
    }
    return QVariant::fromValue(olto_app::presentUpdateStatus(release, checking, message, host));
  }

  Q_INVOKABLE QVariantList menu(const QJSValue& overview, bool busy, bool checkingUpdate, bool inWindow) const {
    const ActionState state = actionState(overviewRecord(overview), busy, checkingUpdate, false);
    return menuItems(appActions(state), state, inWindow ? ActionMenu::Window : ActionMenu::Panel);
  }

 private:
  static nlohmann::json toJson(const QVariant& value) {
    return nlohmann::json::parse(QJsonDocument::fromVariant(value).toJson().toStdString());
  }

  static void addMissing(nlohmann::json& object, const nlohmann::json& members) {
    for (const auto& [key, value] : members.items()) {
      if (!object.contains(key)) {
        object[key] = value;
      } else if (value.is_object()) {
        addMissing(object[key], value);
      }
    }
  }

  static std::optional<records::Overview> overviewRecord(const QJSValue& overview) {
    if (!overview.isObject()) {
      return std::nullopt;
    }
    nlohmann::json json = toJson(overview.toVariant());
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
    for (const auto& [path, members] : parts) {
      const nlohmann::json::json_pointer pointer(path);
      if (json.contains(pointer) && json[pointer].is_object()) {
        addMissing(json[pointer], members);
      }
    }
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
};

}  // namespace olto_app::testing
