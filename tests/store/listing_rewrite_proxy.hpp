#pragma once

// An HTTP proxy on 127.0.0.1 in front of a real S3 server that changes the
// LastModified of chosen objects in its listings, for the times a real
// server never gives. Every other byte passes unchanged, one request per
// connection.

#include <map>
#include <string>
#include <thread>

namespace store_test {

class ListingRewriteProxy {
public:
    // `last_modified`: the text listed for each object whose key ends in "/" and the name.
    ListingRewriteProxy(int upstream_port, std::map<std::string, std::string> last_modified);
    ~ListingRewriteProxy();
    ListingRewriteProxy(const ListingRewriteProxy&) = delete;
    ListingRewriteProxy& operator=(const ListingRewriteProxy&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve();
    void forward(int connection) const;
    std::string rewritten(const std::string& listing) const;

    int upstream_port_;
    std::map<std::string, std::string> last_modified_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace store_test
