#pragma once

// The release feed: the latest published version, its notes and where to get it.

#include <string>

#include <nlohmann/json.hpp>

#include "hosted/account/transport.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::account {

struct Release {
    std::string version;
    std::string notes;
    std::string url;
};

// `OLTO_DRIVE_UPDATE_URL`, or the default feed.
quenlatch_protocol::Result<std::string> update_url();
quenlatch_protocol::Result<Release> latest_release();
// The feed's reply as a release; an unreadable version is refused.
quenlatch_protocol::Result<Release> read_release(const AccountReply& reply);
// The feed's https download address, else the release page.
std::string download_url(const nlohmann::json& feed);

}  // namespace quenlatch_daemon::account
