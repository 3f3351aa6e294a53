#include "model/history/revision_list.hpp"

namespace olto_app {

RevisionList::RevisionList(QObject* parent) : KeyedRowList(QStringLiteral("sequence"), {}, parent) {}

}  // namespace olto_app
