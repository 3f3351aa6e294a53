#pragma once

// Writes answered to the kernel as soon as they have their place in line.
// Each WRITE (unstable) then goes out, in the order of the places, on a
// connection of its own, whose answers a thread of its own gathers, so that
// the next write's trip through the kernel overlaps the sending of this one
// and the server's work on it. What must see a file's
// written bytes (fsync, read, attributes) waits for its writes first; a
// write the server refused is reported by the file's next fsync or write,
// once. Each write counts as a call about its inode in the inode table, whose
// attributes it drops and, answered, renews.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "mount-fuse/inode_table.hpp"
#include "mount-fuse/nfs_connection.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

class WriteBehind {
public:
    // At most this many bytes wait for the server's answer; a write beyond waits its turn.
    static constexpr std::size_t kMaxBytesInFlight = 8U << 20;

    WriteBehind(MountOptions options, InodeTable& inodes);
    // Waits for the writes in flight.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A write's place in the order of writes.
    struct Place {
        std::uint64_t turn;
        InodeNumber inode;
        std::size_t size;
    };
    // Takes the next place for a write of `size` bytes to the file `handle` (`inode`),
    // waiting while too many bytes are on their way: the place, or the errno
    // of an earlier write of the file that the server refused.
    std::expected<Place, int> reserve(InodeNumber inode, const std::string& handle, std::size_t size);
    // Sends the write of `place` once the writes before it are sent; the
    // data is copied before it returns. A failure is the file's error.
    void send(const Place& place, const std::string& handle, std::uint64_t offset, const char* data);
    // Waits until every write of `handle` placed so far is answered; true
    // when there was one to wait for.
    bool wait(const std::string& handle);
    // wait(), then the errno of the first write of `handle` the server
    // refused since the last report (0: none).
    int settle(const std::string& handle);

private:
    struct File {
        std::size_t writes_in_flight = 0;
        int error = 0;
    };
    struct Queued;
    static void on_answer(struct rpc_context*, int status, void* data, void* queued);

    void serve();
    void answered(const std::string& handle, const Place& place, int error, const fattr3* attributes);
    // Sends the write at `place`; 0 or an errno.
    int queue(const Place& place, const std::string& handle, std::uint64_t offset, const char* data);
    // Ends the connection; libnfs answers its calls in flight with a cancel.
    void drop_connection();
    void wake_server_thread() const;

    MountOptions options_;
    InodeTable& inodes_;
    std::mutex lock_;  // guards everything below and every use of the connection
    std::condition_variable changed_;
    std::unique_ptr<NfsConnection> connection_;
    std::uint64_t connection_number_ = 0;  // counts the connections made
    std::unordered_map<std::string, File> files_;
    std::size_t bytes_in_flight_ = 0;
    std::size_t calls_in_flight_ = 0;  // sent, not yet answered
    std::uint64_t places_taken_ = 0;
    std::uint64_t places_sent_ = 0;
    bool stopping_ = false;
    int wake_fd_;
    std::thread server_thread_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
