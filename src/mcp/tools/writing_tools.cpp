// The tools that change the workspace or copy it: three direct commits of
// one operation, staging and publishing, and the encrypted backup.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/path.hpp"
#include "crypto/keys/key_files.hpp"
#include "daemon/home.hpp"
#include "mcp/tools/local_mcp.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"

namespace olto_drive::mcp {

namespace qp = quenlatch_protocol;
namespace fs = std::filesystem;

namespace {

// Where the recovery credential of a backup made through MCP is kept: a
// private file of the owner's, named after the workspace and the backup's time.
qp::Result<fs::path> keep_credential(const qp::BackupReceipt& receipt) {
    const auto home = quenlatch_daemon::home_directory();
    if (!home) return qp::fail(qp::ProtocolError::unavailable("HOME directory is not set"));
    const fs::path directory = *home / ".config/olto-drive/backup-credentials";
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) return qp::fail(qp::from_errno(error.value(), "create " + directory.string()));
    ::chmod(directory.c_str(), 0700);
    std::string stamp = receipt.created_at;
    for (char& c : stamp)
        if (c == ':') c = '-';
    const fs::path target = directory / (receipt.workspace_id + "-" + stamp + ".credential");
    fs::path temporary = target;
    temporary += ".tmp";
    QL_TRY(auto staged, quenlatch_crypto::keys::StagedFile::write(target, temporary, *receipt.recovery_credential + "\n"));
    QL_CHECK(staged.commit_new());
    return target;
}

// The daemon resolves a relative path from its own directory, and a file
// inside the workspace directory would be a backup of secrets beside them.
std::optional<nlohmann::json> check_backup_destination(const fs::path& destination, const fs::path& workspace) {
    if (!destination.is_absolute()) return error_result("backup path must be absolute");
    std::error_code error;
    const fs::path target = fs::weakly_canonical(destination, error);
    const fs::path root = error ? fs::path() : fs::weakly_canonical(workspace, error);
    if (error) return error_result("backup path cannot be resolved: " + error.message());
    if (std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first == root.end()) return error_result("backup path must be outside the workspace directory");
    if (fs::exists(fs::symlink_status(destination, error)))
        return error_result("backup destination already exists; refusing to overwrite");
    return std::nullopt;
}

}  // namespace

ToolOutcome LocalMcp::workspace_mkdir(const Arguments& args) {
    const std::array paths{args.text("path")};
    if (auto refused = check_direct_write(paths)) return *refused;
    return commit_one("mkdir", args.optional_text("operation_id"), qp::op::CreateDir{paths[0], 493});
}

ToolOutcome LocalMcp::workspace_delete(const Arguments& args) {
    const std::array paths{args.text("path")};
    if (auto refused = check_direct_write(paths)) return *refused;
    return commit_one("delete", args.optional_text("operation_id"), qp::op::Delete{paths[0], args.flag("recursive")});
}

ToolOutcome LocalMcp::workspace_move(const Arguments& args) {
    const std::array paths{args.text("from"), args.text("to")};
    if (auto refused = check_direct_write(paths)) return *refused;
    return commit_one("move", args.optional_text("operation_id"), qp::op::Move{paths[0], paths[1]});
}

ToolOutcome LocalMcp::workspace_stage(const Arguments& args) {
    if (grant().origin == qp::kOriginReadonly) return error_result("readonly grant profile cannot stage changes");
    // Checked now, as a commit would check it, not first when it is published.
    auto canonical = quenlatch_core::path::canonical_path(args.text("path"));
    if (!canonical) return protocol_failure(canonical.error());
    const std::array paths{std::move(*canonical)};
    if (auto refused = check_path_scope(paths)) return *refused;
    const std::string& path = paths[0];
    auto head = status();
    if (!head) return std::unexpected(head.error());
    qp::CommitRequest request;
    request.base_revision = head->head_revision;
    if (auto given = args.optional_text("operation_id")) {
        request.operation_id = *given;
    } else {
        auto fresh = fresh_operation_id();
        if (!fresh) return std::unexpected(fresh.error());
        request.operation_id = *fresh;
    }
    request.actor = actor("stage file");
    const std::string content = args.text("content");
    request.operations.push_back(qp::op::Write{path, qp::Bytes(content.begin(), content.end()), 420});
    return result(daemon(qp::cmd::Stage{std::move(request)}));
}

ToolOutcome LocalMcp::workspace_publish(const Arguments& args) {
    return result(daemon(qp::cmd::PublishStage{args.text("staged_id"), grant()}));
}

// A backup copies every secret of the workspace out of it: only the owner's
// admin right, as the workspace keeps it for this agent now, allows one, and
// its recovery credential never reaches the agent.
ToolOutcome LocalMcp::workspace_backup(const Arguments& args) {
    auto effective = effective_grant();
    if (!effective) return protocol_failure(effective.error());
    if (!effective->admin) return error_result("admin grant required");
    const fs::path destination(args.text("path"));
    if (auto refused = check_backup_destination(destination, workspace())) return *refused;
    auto reply = daemon(qp::cmd::Backup{destination.string()});
    if (!reply) return protocol_failure(reply.error());
    const auto* backup = std::get_if<qp::reply::Backup>(&*reply);
    if (backup == nullptr || !backup->value.recovery_credential) return result(reply);
    auto kept = keep_credential(backup->value);
    nlohmann::json data = qp::json::to_value(backup->value);
    data.erase("recovery_credential");
    if (kept) data["recovery_credential_file"] = kept->string();
    else data["recovery_credential_error"] = kept.error().to_string();
    return output({{"type", "backup"}, {"data", std::move(data)}});
}

}  // namespace olto_drive::mcp
