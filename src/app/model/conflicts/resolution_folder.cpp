/*
 * Applies the decisions on a conflict's operations to a folder on disk. The callers' checks come
 * first: resolutionRefusal names a decision that cannot be carried out, and keepsEverythingLocal
 * tells whether there is anything to apply. applyDecisions then walks the operations in order and
 * resolves each path through placed, so that work stays below the folder. In the helpers an empty
 * result means no error, which includes an operation that was skipped, and a string is the error
 * text.
 */
#include "model/conflicts/resolution_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace olto_app {

namespace fs = std::filesystem;
using records::ConflictCandidateOp;
using Kind = records::ConflictCandidateOp::Kind;

namespace {

// The place of a workspace path below the folder, or none when the path is
// absent, absolute, has an empty, "." or ".." component, or passes through
// an existing symbolic link.
std::optional<fs::path> placed(const fs::path& folder, const std::optional<std::string>& path) {
  // A NUL byte is refused because the C calls further down would end the path there and act on
  // another file.
  if (!path || path->empty() || path->front() == '/' || path->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  fs::path where = folder;
  std::size_t begin = 0;
  while (true) {
    const std::size_t slash = path->find('/', begin);
    const std::string component = path->substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
    if (component.empty() || component == "." || component == "..") {
      return std::nullopt;
    }
    where /= component;
    // The last component is returned without a link check, so an operation can replace or remove a
    // link itself. For "docs/a.txt" the first round checks "docs" and the second returns at
    // "a.txt".
    if (slash == std::string::npos) {
      return where;
    }
    std::error_code error;
    // The status is that of the entry itself, not of a link's target. A component that does not
    // exist yet is no link and passes, since its folder may still be created.
    if (fs::is_symlink(fs::symlink_status(where, error))) {
      return std::nullopt;
    }
    begin = slash + 1;
  }
}

bool anythingAt(const fs::path& where) {
  std::error_code error;
  // A dangling link counts as something there, which a check that follows links would miss.
  return fs::symlink_status(where, error).type() != fs::file_type::not_found;
}

std::string failure(const char* action, const fs::path& where, const std::error_code& error) {
  return std::string(action) + " " + where.string() + ": " + error.message();
}

std::optional<std::string> makeParent(const fs::path& where) {
  std::error_code error;
  // Folders that already exist are no error.
  fs::create_directories(where.parent_path(), error);
  if (error) {
    return failure("create folder", where.parent_path(), error);
  }
  return std::nullopt;
}

std::optional<std::string> removeAll(const fs::path& where) {
  std::error_code error;
  // Takes a file, a link or a whole folder tree; a link is removed without touching its target.
  fs::remove_all(where, error);
  if (error) {
    return failure("remove", where, error);
  }
  return std::nullopt;
}

// A new file beside the target, renamed over it: the target is never seen
// half written, and a link standing there is replaced, not followed.
std::optional<std::string> writeAtomically(const fs::path& where, const std::string& bytes) {
  if (auto error = makeParent(where)) {
    return error;
  }
  // It has to be in the target's own folder, because rename cannot cross file systems.
  std::string temporary = (where.parent_path() / ".olto-drive-write-XXXXXX").string();
  // mkstemp writes the chosen name into the string, which the later rename and unlink rely on.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return failure("write", where, std::error_code(errno, std::generic_category()));
  }
  std::size_t written = 0;
  // A write may take only part of the bytes, so the loop goes on from where it stopped. Empty
  // content skips the loop and gives an empty file.
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    // Interrupted by a signal before anything was written, so the same piece is tried again.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      // Taken before close and unlink, which can overwrite errno.
      const std::error_code error(errno, std::generic_category());
      ::close(fd);
      ::unlink(temporary.c_str());
      return failure("write", where, error);
    }
    written += static_cast<std::size_t>(count);
  }
  // The checkout's own files carry the usual permissions, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  if (::rename(temporary.c_str(), where.c_str()) != 0) {
    const std::error_code error(errno, std::generic_category());
    ::unlink(temporary.c_str());
    return failure("write", where, error);
  }
  return std::nullopt;
}

std::optional<std::string> applyWrite(const fs::path& folder, const ConflictCandidateOp& op) {
  const auto where = placed(folder, op.path);
  const auto bytes = op.rawData();
  if (!where || !bytes) {
    return std::nullopt;
  }
  if (auto error = writeAtomically(*where, *bytes)) {
    return error;
  }
  // A mode of 0 counts as not given. The mask keeps only the permission bits, so 0100755 becomes
  // 0755, and a failure to set them does not fail the write.
  if (op.mode && *op.mode != 0) {
    std::error_code ignored;
    fs::permissions(*where, static_cast<fs::perms>(*op.mode & 0777), ignored);
  }
  return std::nullopt;
}

std::optional<std::string> applyCreateDir(const fs::path& folder, const ConflictCandidateOp& op) {
  const auto where = placed(folder, op.path);
  if (!where) {
    return std::nullopt;
  }
  std::error_code error;
  fs::create_directories(*where, error);
  if (error) {
    return failure("create folder", *where, error);
  }
  return std::nullopt;
}

std::optional<std::string> applySymlink(const fs::path& folder, const ConflictCandidateOp& op) {
  const auto where = placed(folder, op.path);
  if (!where || !op.target) {
    return std::nullopt;
  }
  if (auto error = makeParent(*where)) {
    return error;
  }
  // create_symlink fails on an existing entry, so what stands there is removed first.
  if (anythingAt(*where)) {
    if (auto error = removeAll(*where)) {
      return error;
    }
  }
  std::error_code error;
  fs::create_symlink(*op.target, *where, error);
  if (error) {
    return failure("create link", *where, error);
  }
  return std::nullopt;
}

std::optional<std::string> applyDelete(const fs::path& folder, const ConflictCandidateOp& op) {
  const auto where = placed(folder, op.path);
  // Something already gone is what the operation wanted, so it is no error.
  if (!where || !anythingAt(*where)) {
    return std::nullopt;
  }
  return removeAll(*where);
}

std::optional<std::string> applyMove(const fs::path& folder, const ConflictCandidateOp& op) {
  const auto from = placed(folder, op.from);
  const auto to = placed(folder, op.to);
  if (!from || !to) {
    return std::nullopt;
  }
  if (auto error = makeParent(*to)) {
    return error;
  }
  if (anythingAt(*to)) {
    if (auto error = removeAll(*to)) {
      return error;
    }
  }
  if (!anythingAt(*from)) {
    return std::nullopt;
  }
  std::error_code error;
  fs::rename(*from, *to, error);
  if (error) {
    return failure("move", *from, error);
  }
  return std::nullopt;
}

std::optional<std::string> applyAgent(const fs::path& folder, const ConflictCandidateOp& op) {
  switch (op.kind()) {
    case Kind::write:
      return applyWrite(folder, op);
    case Kind::createDir:
      return applyCreateDir(folder, op);
    case Kind::symlink:
      return applySymlink(folder, op);
    case Kind::remove:
      return applyDelete(folder, op);
    case Kind::move:
      return applyMove(folder, op);
    // These kinds have no content or meaning that could be applied here, so the folder stays as it
    // is.
    case Kind::writeUpload:
    case Kind::unknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

records::OpResolution decisionAt(const OpDecisions& decisions, std::size_t position) {
  const auto found = decisions.find(position);
  // A position without an entry counts as the agent's side, so a caller that wants keep local must
  // say so.
  return found == decisions.end() ? records::OpResolution{records::KeepAgent{}} : found->second;
}

// An upload cannot be kept, nor a write whose content is not present; the other kinds need no
// content check.
bool agentKeepable(const ConflictCandidateOp& op) {
  return op.kind() != Kind::writeUpload &&
         !(op.kind() == Kind::write && op.content() != ConflictCandidateOp::Content::present);
}

// One edit or agent decision makes this false, and so does a missing one through the default of
// decisionAt. No operations at all give true.
bool keepsEverythingLocal(const std::vector<ConflictCandidateOp>& ops, const OpDecisions& decisions) {
  for (std::size_t position = 0; position < ops.size(); ++position) {
    if (!std::holds_alternative<records::KeepLocal>(decisionAt(decisions, position))) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> resolutionRefusal(const std::vector<ConflictCandidateOp>& ops,
                                             const OpDecisions& decisions) {
  // Uploads get a pass of their own, so their message wins even when an earlier operation has
  // unreadable content. An edited upload is refused too.
  for (std::size_t position = 0; position < ops.size(); ++position) {
    if (ops[position].kind() == Kind::writeUpload &&
        !std::holds_alternative<records::KeepLocal>(decisionAt(decisions, position))) {
      return "Server-sealed uploads cannot be materialized locally; choose Keep Local for upload ops or resolve via "
             "CLI.";
    }
  }
  for (std::size_t position = 0; position < ops.size(); ++position) {
    const ConflictCandidateOp& op = ops[position];
    // An edit passes for an unreadable write, since it brings its own text.
    if (!agentKeepable(op) && std::holds_alternative<records::KeepAgent>(decisionAt(decisions, position))) {
      return "The agent’s content for " + op.displayPath() +
             " is missing or unreadable, so it cannot be kept; choose Keep Local for it.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> applyDecisions(const fs::path& folder, const std::vector<ConflictCandidateOp>& ops,
                                          const OpDecisions& decisions) {
  // The order matters, because a later operation sees what earlier ones did, such as a write into
  // a folder just created. The first error ends the loop and what was applied before stays, so a
  // folder that failed is only partly resolved.
  for (std::size_t position = 0; position < ops.size(); ++position) {
    const ConflictCandidateOp& op = ops[position];
    const records::OpResolution decision = decisionAt(decisions, position);
    std::optional<std::string> error;
    if (const auto* edited = std::get_if<records::Edited>(&decision)) {
      // The edited text goes to the effective path whatever the kind of the operation.
      if (const auto where = placed(folder, op.effectivePath())) {
        error = writeAtomically(*where, edited->text);
      }
    } else if (std::holds_alternative<records::KeepAgent>(decision)) {
      error = applyAgent(folder, op);
    }
    // Keep local matches neither branch above, so the folder's own content stands and there is no
    // error to return.
    if (error) {
      return error;
    }
  }
  return std::nullopt;
}

}  // namespace olto_app
