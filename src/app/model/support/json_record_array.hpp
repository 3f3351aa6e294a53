#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "records/json_fields.hpp"

namespace olto_app {

// A JSON array of records in the program's member names, as the lists that do
// not come from the program give them; none when the text or a record does
// not read.
template <class Record>
std::optional<std::vector<Record>> readRecordArray(const QString& text,
                                                   records::Read<Record> (*reader)(const nlohmann::json&)) {
  const nlohmann::json array = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (!array.is_array()) {
    return std::nullopt;
  }
  std::vector<Record> read;
  for (const nlohmann::json& value : array) {
    records::Read<Record> record = reader(value);
    if (!record) {
      return std::nullopt;
    }
    read.push_back(std::move(*record));
  }
  return read;
}

}  // namespace olto_app
