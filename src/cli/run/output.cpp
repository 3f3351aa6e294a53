#include "cli/run/output.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace olto_drive {

std::string print_object(const nlohmann::json& object) {
    return quenlatch_protocol::json::dump(object, quenlatch_protocol::json::Style::Indented);
}

std::string print_response(const quenlatch_protocol::Response& response) {
    std::string out;
    quenlatch_protocol::write_response_pretty(out, response);
    return out;
}

void write_document(std::string_view document) {
    std::string line(document);
    line.push_back('\n');
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
    (void)std::fflush(stdout);
}

}  // namespace olto_drive
