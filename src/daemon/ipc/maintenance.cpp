/*
 * Answers garbage collection and health checks for an open workspace. Collection runs locally
 * first and, when the request asks for the cloud as well, goes on to the bucket, with both results
 * in one report. The two health commands share the store's report: one sends it as a structure,
 * the other flattened into text by `doctor_text`.
 */
#include "daemon/ipc/maintenance.hpp"

#include <string>

#include "daemon/auth/auth_store.hpp"
#include "store/cloud/orphan_collection.hpp"
#include "store/cloud/r2_settings.hpp"

namespace quenlatch_daemon::ipc {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_protocol::Authority;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Response;
using quenlatch_store::sqlite::Workspace;

namespace {

const char* authority_text(Authority authority) {
    switch (authority) {
        case Authority::Local: return "Local";
        case Authority::Fenced: return "Fenced";
        case Authority::Remote: return "Remote";
    }
    // Reached only by a value outside the enumerators, which the switch leaves unhandled.
    return "Local";
}

// Spelled out because std::to_string would turn a bool into 1 or 0.
const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// Gives one line of `key=value` fields in fixed order, separated by single spaces, such as
// `missing_blobs=0 indexed_docs=12`. Text fields are inserted as they are, without quoting.
std::string doctor_text(const quenlatch_protocol::DoctorReport& report) {
    using std::to_string;
    return std::string("ok=") + flag(report.ok) + " schema=" + to_string(report.schema_version) +
           " provider=" + report.key_provider + " authority=" + authority_text(report.authority) +
           " head=" + to_string(report.head_revision) + " revisions=" + to_string(report.revision_count) +
           " conflicts=" + to_string(report.open_conflicts) + " integrity=" + report.sqlite_integrity +
           " chain=" + flag(report.revision_chain_ok) + " blobs=" + to_string(report.blob_count) +
           " missing_blobs=" + to_string(report.missing_blobs) + " indexed_docs=" +
           to_string(report.indexed_documents) + " indexed_vecs=" + to_string(report.indexed_vectors) +
           " model=" + report.embedding_model_id;
}

// The local collection is committed before the bucket is looked at; a
// failing bucket step drops its report but not what it removed.
Result<Response> run(Workspace& workspace, cmd::Gc& request) {
    QL_TRY(auto report, workspace.gc(request.options));
    if (!request.cloud) return Response(reply::Gc{std::move(report)});
    // Checked before a client is built, so that a missing setup is reported as an invalid request
    // in plain words.
    if (!quenlatch_store::cloud::configured(workspace.root()))
        return fail(ProtocolError::invalid("encrypted cloud storage is not configured for this workspace"));
    QL_TRY(const auto client,
           quenlatch_store::cloud::client_from_workspace(workspace, auth::CredentialLocation::in_use().chosen_keyring()));
    // Fills the cloud part of the local report. The grace period is the fixed constant, not
    // something the request chooses, while `dry_run` applies here as it was passed to the local
    // step.
    QL_TRY(report.cloud, quenlatch_store::cloud::gc_orphaned_blobs(client, workspace, quenlatch_store::cloud::kCloudGcGrace,
                                                                   request.options.dry_run));
    return Response(reply::Gc{std::move(report)});
}

Result<Response> run(Workspace& workspace, cmd::Doctor&) {
    QL_TRY(const auto report, workspace.doctor_report());
    return Response(reply::Text{doctor_text(report)});
}

Result<Response> run(Workspace& workspace, cmd::DoctorReport&) {
    QL_TRY(auto report, workspace.doctor_report());
    return Response(reply::DoctorReport{std::move(report)});
}

}  // namespace quenlatch_daemon::ipc
