// The mount helper's writes behind the kernel's back, against the real
// loopback NFS server over a temporary backing directory: they land in the
// order their places were taken, a refused one is reported once, and a
// server that is gone fails them instead of hanging.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mount-fuse/nfs_call.hpp"
#include "mount-fuse/write_behind.hpp"
#include "nfs-passthrough/serve.hpp"
#include "platform/file_descriptor.hpp"
#include "../store/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenlatch_daemon::nfs::mount_helper;

class WriteBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = quenlatch_nfs::passthrough::serve_directory(backing().string(), ::getuid());
        ASSERT_TRUE(server) << server.error().message();
        server_ = std::move(*server);
        options_.nfs_port = server_->port();
        options_.mount_port = server_->port();
        auto connection = NfsConnection::connect(options_);
        ASSERT_TRUE(connection) << connection.error().message();
        connection_ = std::move(*connection);
        inodes_ = std::make_unique<InodeTable>(connection_->root_handle(), std::chrono::seconds(1));
    }

    // Places a write to the file `handle`, as the kernel's inode of it.
    std::expected<WriteBehind::Place, int> reserve(WriteBehind& writes, const std::string& handle, std::size_t size) {
        return writes.reserve(inodes_->remember(handle), handle, size);
    }

    fs::path backing() const { return temp_.path(); }

    // The handle of a new empty file in the backing directory's root.
    std::string create(const char* name) {
        CREATE3args args{};
        args.where.dir = as_fh(connection_->root_handle());
        args.where.name = const_cast<char*>(name);
        args.how.mode = UNCHECKED;
        std::string handle;
        const int error = nfs_call<CREATE3res>(*connection_, ::rpc_nfs3_create_async, args, [&](CREATE3res& reply) {
            const post_op_fh3& made = reply.CREATE3res_u.resok.obj;
            handle.assign(made.post_op_fh3_u.handle.data.data_val, made.post_op_fh3_u.handle.data.data_len);
        });
        EXPECT_EQ(error, 0);
        return handle;
    }

    std::string backing_text(const char* name) const {
        quenlatch_platform::FileDescriptor file(::open((backing() / name).c_str(), O_RDONLY | O_CLOEXEC));
        return file.valid() ? quenlatch_platform::read_all(file.get()).value_or("") : "";
    }

    static nfs_fh3 as_fh(const std::string& handle) {
        nfs_fh3 fh{};
        fh.data.data_len = static_cast<u_int>(handle.size());
        fh.data.data_val = const_cast<char*>(handle.data());
        return fh;
    }

    store_test::TempDir temp_;
    std::unique_ptr<quenlatch_nfs::NfsServer> server_;
    MountOptions options_;
    std::unique_ptr<NfsConnection> connection_;
    std::unique_ptr<InodeTable> inodes_;
};

TEST_F(WriteBehindTest, WritesLandInTheOrderOfTheirPlacesWhoeverSendsThem) {
    const std::string handle = create("ordered.txt");
    WriteBehind writes(options_, *inodes_);
    // Three writes over the same bytes, sent by threads in the reverse
    // order of their places: the last place's bytes must win.
    const std::vector<std::string> texts = {"first-aaaa", "second-bbb", "third-cccc"};
    std::vector<WriteBehind::Place> places;
    for (const std::string& text : texts) {
        const auto place = reserve(writes, handle, text.size());
        ASSERT_TRUE(place.has_value());
        places.push_back(*place);
    }
    std::vector<std::thread> senders;
    for (std::size_t i = texts.size(); i-- > 0;)
        senders.emplace_back([&, i] { writes.send(places[i], handle, 0, texts[i].data()); });
    // A write past them, from this thread, after the others.
    const std::string tail = "+tail";
    const auto last = reserve(writes, handle, tail.size());
    ASSERT_TRUE(last.has_value());
    writes.send(*last, handle, texts.back().size(), tail.data());
    for (std::thread& sender : senders) sender.join();

    EXPECT_EQ(writes.settle(handle), 0);
    EXPECT_EQ(backing_text("ordered.txt"), "third-cccc+tail");
    EXPECT_FALSE(writes.wait(handle));
}

TEST_F(WriteBehindTest, AWriteDropsTheInodesAttributesAndItsAnswerRenewsThem) {
    const std::string handle = create("sized.txt");
    const InodeNumber inode = inodes_->remember(handle);
    fattr3 before{};
    inodes_->note_attributes(inode, before, Clock::now());
    WriteBehind writes(options_, *inodes_);
    const auto place = writes.reserve(inode, handle, 5);
    ASSERT_TRUE(place.has_value());
    // Until the server answers, the size seen before the write is not to be trusted.
    EXPECT_FALSE(inodes_->fresh_attributes(inode, Clock::now()).has_value());
    writes.send(*place, handle, 0, "hello");
    EXPECT_EQ(writes.settle(handle), 0);
    const auto after = inodes_->fresh_attributes(inode, Clock::now());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->attributes.size, 5U);
}

TEST_F(WriteBehindTest, ManyLargeWritesLandWhole) {
    const std::string handle = create("large.bin");
    WriteBehind writes(options_, *inodes_);
    // More than the bytes allowed in flight, so that writers wait for room.
    constexpr std::size_t kChunk = 1U << 20;
    constexpr int kChunks = 20;
    std::string expected;
    for (int i = 0; i < kChunks; ++i) {
        const std::string chunk(kChunk, static_cast<char>('a' + i));
        const auto place = reserve(writes, handle, chunk.size());
        ASSERT_TRUE(place.has_value());
        writes.send(*place, handle, expected.size(), chunk.data());
        expected += chunk;
    }
    EXPECT_EQ(writes.settle(handle), 0);
    EXPECT_TRUE(backing_text("large.bin") == expected);
}

TEST_F(WriteBehindTest, ARefusedWriteIsReportedOnceByTheNextSettleOrWrite) {
    const std::string handle = create("removed.txt");
    WriteBehind writes(options_, *inodes_);
    fs::remove(backing() / "removed.txt");
    const auto send = [&] {
        const auto place = reserve(writes, handle, 4);
        if (!place) return place.error();
        writes.send(*place, handle, 0, "data");
        return 0;
    };
    ASSERT_EQ(send(), 0);
    EXPECT_NE(writes.settle(handle), 0);
    EXPECT_EQ(writes.settle(handle), 0);  // reported once

    ASSERT_EQ(send(), 0);
    writes.wait(handle);
    EXPECT_NE(send(), 0);  // the next write reports it instead
    EXPECT_EQ(writes.settle(handle), 0);
}

TEST_F(WriteBehindTest, WritesToAServerThatIsGoneFailInsteadOfHanging) {
    const std::string handle = create("orphan.txt");
    WriteBehind writes(options_, *inodes_);
    server_->stop();
    const auto place = reserve(writes, handle, 4);
    ASSERT_TRUE(place.has_value());
    writes.send(*place, handle, 0, "data");
    EXPECT_EQ(writes.settle(handle), EIO);
}

}  // namespace
