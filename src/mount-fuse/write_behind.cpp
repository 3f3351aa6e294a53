/*
 * Sends NFS writes in a fixed order from the callers' threads while a background thread serves the
 * connection for the answers. A caller goes through reserve and then send with the place it got;
 * wait and settle block until the file's count of open writes reaches zero. One mutex covers the
 * counters, the file table and the connection, and one condition variable serves every kind of
 * waiter, hence notify_all. Each place taken must also be sent, or the senders after it wait for
 * ever.
 */
#include "mount-fuse/write_behind.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw.h>
#include <nfsc/libnfs-raw-nfs.h>

namespace quenlatch_daemon::nfs::mount_helper {

// Belongs to the pending call once that is queued; on_answer takes it back and frees it.
struct WriteBehind::Queued {
    WriteBehind* owner;
    std::string handle;
    Place place;
};

WriteBehind::WriteBehind(MountOptions options, InodeTable& inodes)
    : options_(options), inodes_(inodes), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), server_thread_([this] { serve(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::unique_lock guard(lock_);
        stopping_ = true;
        changed_.wait(guard, [&] { return calls_in_flight_ == 0 && places_sent_ == places_taken_; });
    }
    changed_.notify_all();
    // Joined before the connection and the eventfd go, since the thread polls both.
    server_thread_.join();
    connection_.reset();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::expected<WriteBehind::Place, int> WriteBehind::reserve(InodeNumber inode, const std::string& handle,
                                                           std::size_t size) {
    std::unique_lock guard(lock_);
    // Reported before a place is taken, so a refused reserve leaves nothing to send.
    if (const auto found = files_.find(handle); found != files_.end() && found->second.error != 0)
        return std::unexpected(std::exchange(found->second.error, 0));
    // With 7.5 MiB on the way, a 1 MiB write waits until at most 7 MiB are left. The test for zero
    // lets a write larger than the whole limit through on its own instead of blocking for ever.
    changed_.wait(guard, [&] { return bytes_in_flight_ == 0 || bytes_in_flight_ + size <= kMaxBytesInFlight; });
    // Looked up anew, since answers that came during the wait may have erased the entry.
    ++files_[handle].writes_in_flight;
    bytes_in_flight_ += size;
    // Matched by end_call in answered, which runs once for the write whether it succeeds or fails.
    inodes_.begin_call(inode);
    inodes_.drop_attributes(inode);
    return Place{places_taken_++, inode, size};
}

void WriteBehind::send(const Place& place, const std::string& handle, std::uint64_t offset, const char* data) {
    std::unique_lock guard(lock_);
    // Turns count from 0: the write with turn 5 goes once places 0 to 4 have been sent.
    changed_.wait(guard, [&] { return places_sent_ == place.turn; });
    if (const int error = queue(place, handle, offset, data); error != 0) answered(handle, place, error, nullptr);
    // Counted even when queueing failed, so that the next sender is not held up.
    ++places_sent_;
    changed_.notify_all();
}

// Needs lock_ held. An error means no callback will run for this write, so send answers it itself.
// Once the call is queued the result is 0 even if the connection then drops, because the callback
// does the accounting and a second answer would lower the counters twice.
int WriteBehind::queue(const Place& place, const std::string& handle, std::uint64_t offset, const char* data) {
    if (connection_ == nullptr || connection_->failed()) {
        connection_.reset();
        auto connected = NfsConnection::connect(options_);
        if (!connected) return EIO;
        connection_ = std::move(*connected);
        // Lets serve tell this connection from the one it was polling.
        ++connection_number_;
    }
    WRITE3args args{};
    args.file.data.data_len = static_cast<u_int>(handle.size());
    args.file.data.data_val = const_cast<char*>(handle.data());
    args.offset = offset;
    args.count = static_cast<count3>(place.size);
    args.stable = UNSTABLE;
    args.data.data_len = static_cast<u_int>(place.size);
    args.data.data_val = const_cast<char*>(data);
    // libnfs encodes the call, data included, into a buffer of its own here.
    auto* queued = new Queued{this, handle, place};
    rpc_context* rpc = connection_->rpc();
    if (::rpc_nfs3_write_async(rpc, &WriteBehind::on_answer, &args, queued) != 0) {
        delete queued;
        drop_connection();
        return EIO;
    }
    ++calls_in_flight_;
    // Sent from this thread while the socket takes it; the server thread
    // polls for the rest and for the answer.
    if (::rpc_service(rpc, POLLOUT) < 0) drop_connection();  // which answers the write with EIO
    // The thread may be in poll with a set of events worked out before this call was queued.
    wake_server_thread();
    return 0;
}

bool WriteBehind::wait(const std::string& handle) {
    std::unique_lock guard(lock_);
    const auto found = files_.find(handle);
    if (found == files_.end() || found->second.writes_in_flight == 0) return false;
    changed_.wait(guard, [&] {
        const auto file = files_.find(handle);
        return file == files_.end() || file->second.writes_in_flight == 0;
    });
    return true;
}

// wait lets go of the lock, so another write may have been placed by now; the entry then stays,
// with its error, for a later report.
int WriteBehind::settle(const std::string& handle) {
    wait(handle);
    const std::lock_guard guard(lock_);
    const auto found = files_.find(handle);
    if (found == files_.end() || found->second.writes_in_flight != 0) return 0;
    const int error = found->second.error;
    files_.erase(found);
    return error;
}

// Starts from EIO, which is left standing for a cancelled call and for a write the server took
// only in part. nfsstat3_to_errno gives a negative errno, hence the change of sign.
void WriteBehind::on_answer(rpc_context*, int status, void* data, void* queued_data) {
    std::unique_ptr<Queued> queued(static_cast<Queued*>(queued_data));
    int error = EIO;
    const fattr3* attributes = nullptr;
    if (status == RPC_STATUS_SUCCESS) {
        const auto& reply = *static_cast<WRITE3res*>(data);
        if (reply.status != NFS3_OK) {
            error = -::nfsstat3_to_errno(reply.status);
        } else if (reply.WRITE3res_u.resok.count == queued->place.size) {
            error = 0;
            const post_op_attr& after = reply.WRITE3res_u.resok.file_wcc.after;
            if (after.attributes_follow != 0) attributes = &after.post_op_attr_u.attributes;
        }
    }
    --queued->owner->calls_in_flight_;
    queued->owner->answered(queued->handle, queued->place, error, attributes);
}

// Runs under lock_ (libnfs answers from whichever thread serves or drops the connection).
void WriteBehind::answered(const std::string& handle, const Place& place, int error, const fattr3* attributes) {
    bytes_in_flight_ -= place.size;
    if (attributes != nullptr) inodes_.note_attributes(place.inode, *attributes, Clock::now());
    inodes_.end_call(place.inode);
    const auto found = files_.find(handle);
    if (found != files_.end()) {
        File& file = found->second;
        --file.writes_in_flight;
        // The first error is the one kept. An entry with an error outlives its writes until
        // reserve or settle collects it.
        if (file.error == 0) file.error = error;
        if (file.writes_in_flight == 0 && file.error == 0) files_.erase(found);
    }
    changed_.notify_all();
}

void WriteBehind::drop_connection() {
    if (connection_ == nullptr) return;
    connection_->mark_failed();
    connection_.reset();
}

void WriteBehind::wake_server_thread() const {
    const std::uint64_t one = 1;
    // The result does not matter: the write can be refused for a full counter, and then the
    // eventfd is readable already.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
}

void WriteBehind::serve() {
    std::unique_lock guard(lock_);
    for (;;) {
        // Calls in flight are on the connection: dropping it answers them all.
        changed_.wait(guard, [&] { return stopping_ || calls_in_flight_ > 0; });
        if (calls_in_flight_ == 0) return;  // stopping, nothing left
        const std::uint64_t serving = connection_number_;
        rpc_context* rpc = connection_->rpc();
        pollfd waiting[2] = {{::rpc_get_fd(rpc), static_cast<short>(::rpc_which_events(rpc)), 0},
                             {wake_fd_, POLLIN, 0}};
        // Senders can queue more calls during the poll. rpc is not used again after this, as it
        // may be gone by the time the lock is back.
        guard.unlock();
        const int ready = ::poll(waiting, 2, kServiceIntervalMs);
        if (waiting[1].revents != 0) {
            std::uint64_t count = 0;
            // Resets the counter; left as it is, it would make each later poll return at once.
            [[maybe_unused]] const ssize_t ignored = ::read(wake_fd_, &count, sizeof count);
        }
        guard.lock();
        // Another thread may have dropped (or replaced) the connection meanwhile.
        if (connection_ == nullptr || connection_number_ != serving) continue;
        if (ready < 0 && errno != EINTR) {
            drop_connection();
            continue;
        }
        // After a timeout the events are 0, and libnfs still gets its turn.
        if (::rpc_service(connection_->rpc(), ready > 0 ? waiting[0].revents : 0) < 0) drop_connection();
    }
}

}  // namespace quenlatch_daemon::nfs::mount_helper
