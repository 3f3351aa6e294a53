#include "grant_profiles.hpp"

#include "records/grant_profile.hpp"

namespace olto_app {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QVariantMap profileMap(records::AgentGrantProfile profile) {
  return {{QStringLiteral("rawValue"), q(records::rawValue(profile))},
          {QStringLiteral("title"), q(records::title(profile))},
          {QStringLiteral("shortTitle"), q(records::shortTitle(profile))},
          {QStringLiteral("summary"), q(records::summary(profile))}};
}

}  // namespace

QVariantList GrantProfiles::all() const {
  QVariantList profiles;
  for (const records::AgentGrantProfile profile : records::allGrantProfiles) {
    profiles.append(profileMap(profile));
  }
  return profiles;
}

QVariantMap GrantProfiles::profile(const QString& rawValue) const {
  const auto profile = records::grantProfileFromRawValue(rawValue.toStdString());
  return profile ? profileMap(*profile) : QVariantMap{};
}

}  // namespace olto_app
