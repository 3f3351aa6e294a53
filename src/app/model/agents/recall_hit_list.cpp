/*
 * Fixes the row key and role names, which must match the keys of the maps given as rows.
 */
#include "model/agents/recall_hit_list.hpp"

namespace olto_app {

RecallHitList::RecallHitList(QObject* parent)
    : KeyedRowList(QStringLiteral("id"),
                   {"path", "snippet", "project", "memoryType", "matchModeLabel", "scoreText"}, parent) {}

}  // namespace olto_app
