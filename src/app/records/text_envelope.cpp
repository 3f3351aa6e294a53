/*
 * Reads the output as a JSON object and hands back its "data" text, with none as soon as any step
 * fails.
 */
#include "records/text_envelope.hpp"

#include "records/json_fields.hpp"

namespace olto_app::records {

std::optional<std::string> textReply(std::string_view output) {
  const auto document = parseDocument(output);
  if (!document || !document->is_object()) {
    return std::nullopt;
  }
  const auto data = requiredText(*document, "data");
  if (!data) {
    return std::nullopt;
  }
  return *data;
}

}  // namespace olto_app::records
