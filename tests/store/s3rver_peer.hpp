#pragma once

// A real S3 server for the cloud tests: s3rver from npm, on 127.0.0.1 at a
// port the system picks, with its default credentials (it checks SigV4
// signatures). Stopped when the value goes away.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace store_test {

class S3rverPeer {
public:
    static constexpr const char* kAccessKeyId = "S3RVER";
    static constexpr const char* kSecretAccessKey = "S3RVER";

    // Starts the server with one empty bucket; `available()` says whether it runs.
    S3rverPeer(const std::filesystem::path& directory, const std::string& bucket);
    ~S3rverPeer();
    S3rverPeer(const S3rverPeer&) = delete;
    S3rverPeer& operator=(const S3rverPeer&) = delete;

    bool available() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Where s3rver keeps an object's bytes on disk.
    std::filesystem::path object_file(const std::string& bucket, const std::string& key) const;
    const std::string& startup_output() const { return output_; }

private:
    std::filesystem::path directory_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string output_;
};

}  // namespace store_test
