/*
 * Loads and saves a box's manifest as JSON in its workspace directory. Loading tells two cases
 * apart: no regular file there gives an empty optional, while text that does not decode is an
 * Integrity error naming the path.
 */
#include "store/boxes/manifest.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "crypto/keys/key_files.hpp"
#include "store/errors.hpp"

namespace quenlatch_store::box_templates {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

Result<std::optional<std::string>> read_regular_file(const fs::path& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is read; any failure of stat, not
    // just a missing file, counts as nothing there.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::optional<std::string>{};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit on `text`, not on `in`, and so comes back as empty text.
    if (!in && !in.eof()) return fail(sqlite::io_error(std::error_code(errno, std::generic_category())));
    return std::optional<std::string>(text.str());
}

Result<std::optional<BoxManifest>> load_box_manifest(const fs::path& workspace) {
    const fs::path path = workspace / kManifestFileName;
    QL_TRY(const std::optional<std::string> text, read_regular_file(path));
    if (!text) return std::optional<BoxManifest>{};
    auto manifest = json::from_text<BoxManifest>(*text);
    if (!manifest)
        return fail(ProtocolError::integrity("invalid box manifest " + path.string() + ": " +
                                             manifest.error().message()));
    return std::optional<BoxManifest>(std::move(*manifest));
}

Result<void> save_box_manifest(const fs::path& workspace, const BoxManifest& manifest) {
    return quenlatch_crypto::keys::write_private_file(workspace / kManifestFileName, json::to_indented(manifest));
}

}  // namespace quenlatch_store::box_templates
