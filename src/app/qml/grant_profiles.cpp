/*
 * Gives QML the list from AgentsModel::profiles(); a lookup scans it for the first entry whose
 * "raw" equals the word exactly, case included.
 */
#include "grant_profiles.hpp"

#include "model/agents/agents_model.hpp"

namespace olto_app {

QVariantList GrantProfiles::all() const { return AgentsModel::profiles(); }

QVariantMap GrantProfiles::profile(const QString& raw) const {
  for (const QVariant& entry : AgentsModel::profiles()) {
    const QVariantMap profile = entry.toMap();
    if (profile.value(QStringLiteral("raw")).toString() == raw) {
      return profile;
    }
  }
  return {};
}

}  // namespace olto_app
