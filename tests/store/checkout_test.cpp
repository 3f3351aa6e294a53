// Checkouts against a real workspace and real directories: the plaintext
// tree and its marker, the refusal to write through symbolic links, and the
// edits collected back as one request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "protocol/json/codec.hpp"
#include "store/checkout/write_checkout.hpp"
#include "store/checkout/checkout.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/patch/file_operation.hpp"
#include "support/child_run.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Operation;
using quenlatch_store::sqlite::checkout;
using quenlatch_store::sqlite::checkout_path;
using quenlatch_store::sqlite::write_checkout_tree;

// Reads the file byte for byte. A path that cannot be opened leaves the stream at its end, so a
// missing file reads as empty bytes, and a comparison against non-empty content still fails.
Bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Copies the raw bytes into a string without any newline conversion, so expected texts have to
// match to the last byte.
std::string file_text(const fs::path& path) {
    const Bytes bytes = file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

// Opening truncates an existing file but leaves its permission bits alone, which lets a test
// change the content without the mode. The temporary stream closes at the end of the statement, so
// the bytes are on disk when this returns. A link at the path would be followed.
void put_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The structure
// starts zeroed, so a path that does not exist reads as mode 0.
std::uint32_t mode_of(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    return status.st_mode & 07777;
}

// The operations of a request in a readable form: kind, path and what matters.
std::vector<std::string> described(const CommitRequest& request) {
    // Modes are printed in decimal, so 0644 appears as 420 and 0755 as 493. Upload ids are left
    // out, because the expected lists are written by hand and could not name them.
    std::vector<std::string> out;
    // The lambda is instantiated for each alternative of the operation, and if constexpr discards
    // the branches whose fields that alternative lacks. The order of the request is kept, so
    // comparing the result also checks the order of the steps.
    for (const auto& operation : request.operations)
        std::visit(
            [&](const auto& step) {
                using T = std::decay_t<decltype(step)>;
                if constexpr (std::is_same_v<T, op::Write>)
                    out.push_back("write " + step.path + " " + std::to_string(step.bytes.size()) + " " +
                                  std::to_string(step.mode));
                else if constexpr (std::is_same_v<T, op::WriteUpload>)
                    out.push_back("upload " + step.path + " " + std::to_string(step.mode));
                else if constexpr (std::is_same_v<T, op::CreateDir>)
                    out.push_back("mkdir " + step.path + " " + std::to_string(step.mode));
                else if constexpr (std::is_same_v<T, op::Symlink>)
                    out.push_back("symlink " + step.path + " " + step.target);
                else if constexpr (std::is_same_v<T, op::Delete>)
                    out.push_back("delete " + step.path + (step.recursive ? " recursive" : ""));
                else
                    out.push_back("move");
            },
            static_cast<const Operation::variant&>(operation));
    return out;
}

// Gives each test a workspace with two revisions. Revision 1 creates a directory, two inline
// files, a link and an uploaded file; revision 2 changes just the bytes and mode of docs/a.md, so
// a checkout of either revision can be told apart by that file.
class CheckoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory comes before the file inside it. The file modes differ from one another,
        // so a checkout that gave all files one default mode would be noticed.
        commit_at_head(workspace, {op::CreateDir{"docs", 0700}, op::Write{"docs/a.md", bytes_of("first"), 0644},
                                   op::Write{"run.sh", bytes_of("#!/bin/sh\n"), 0755},
                                   op::Symlink{"link", "docs/a.md"},
                                   op::WriteUpload{"big.bin", upload_whole(large), 0600}});
        commit_at_head(workspace, {op::Write{"docs/a.md", bytes_of("second"), 0640}});
    }
    std::string upload_whole(const Bytes& bytes) {
        return value_of(quenlatch_store::patch::upload_whole(workspace, bytes));
    }
    // Builds a path without creating anything, so a test decides for itself whether the
    // destination exists beforehand.
    fs::path fresh(const char* name) { return places.path() / name; }

    // Declared before the workspace, whose initializer needs dir.path(). Destruction runs in
    // reverse, so the workspace goes before the directory it lives in.
    TempDir dir, places;
    Workspace workspace = create_workspace(dir.path());
    Bytes large = random_bytes(300'000, 3);
};

TEST_F(CheckoutTest, WritesBytesModesAndTheMarker) {
    // A strict umask shows that file modes are set explicitly: 0640 created under 077 would come
    // out as 0600. The old mask is put back before the checks, since it belongs to the whole
    // process and would change the modes in later tests.
    const mode_t mask = ::umask(077);
    // Neither a nor a/b exists yet, so the checkout has to create the missing parents as well.
    const fs::path head = fresh("a/b/head");
    // Without a revision the head is taken, and the call returns the number it resolved to, here
    // 2.
    EXPECT_EQ(value_of(checkout(workspace, head, std::nullopt, "default-agent")), 2u);
    const fs::path old = fresh("old");
    EXPECT_EQ(value_of(checkout(workspace, old, 1, "reviewer")), 1u);
    ::umask(mask);

    EXPECT_EQ(file_text(head / "docs/a.md"), "second");
    EXPECT_EQ(mode_of(head / "docs/a.md"), 0640u);
    // Revision 1 still has the first bytes and mode 0644, although the head has replaced both.
    EXPECT_EQ(file_text(old / "docs/a.md"), "first");
    EXPECT_EQ(mode_of(old / "docs/a.md"), 0644u);
    EXPECT_EQ(mode_of(head / "run.sh"), 0755u);
    EXPECT_EQ(file_bytes(head / "big.bin"), large);
    EXPECT_EQ(mode_of(head / "big.bin"), 0600u);
    // The link keeps its stored target text and is not turned into a copy of docs/a.md.
    EXPECT_EQ(fs::read_symlink(head / "link"), "docs/a.md");
    EXPECT_EQ(mode_of(head / "docs"), 0700u);  // the mask's mode, not the stored one
    // The marker is compared as exact text, field order included. It holds the resolved number 2
    // even though the caller named no revision, because a later collection needs a fixed base to
    // compare with.
    EXPECT_EQ(file_text(head / ".quenlatch-checkout.json"),
              R"({"workspace_id":")" + workspace.id() + R"(","base_revision":2,"actor":"default-agent"})");
    EXPECT_EQ(file_text(old / ".quenlatch-checkout.json"),
              R"({"workspace_id":")" + workspace.id() + R"(","base_revision":1,"actor":"reviewer"})");
}

TEST_F(CheckoutTest, DestinationMustBeNewOrEmpty) {
    fs::create_directories(fresh("empty"));
    // A directory that already exists is accepted as long as it holds no entries.
    ASSERT_OK(checkout(workspace, fresh("empty"), std::nullopt, "a"));
    fs::create_directories(fresh("litter"));
    // One hidden file is enough to make the destination count as not empty.
    put_file(fresh("litter") / ".DS_Store", bytes_of("x"));
    EXPECT_ERROR(checkout(workspace, fresh("litter"), std::nullopt, "a"), ErrorKind::Invalid,
                 "checkout destination must be a new or empty directory");
    // A plain file in the destination's place gives a different kind of error from a directory
    // with entries in it.
    put_file(fresh("plain"), bytes_of("x"));
    EXPECT_EQ(checkout(workspace, fresh("plain"), std::nullopt, "a").error().kind(), ErrorKind::Unavailable);
}

TEST_F(CheckoutTest, CheckoutPathNeverPassesALink) {
    const fs::path root = fresh("root");
    fs::create_directories(root / "real/x");
    // Both links lead to an existing directory, so a path through them would resolve without any
    // system error; the refusal has to come from looking at each component itself.
    fs::create_directory_symlink(places.path(), root / "hop");
    fs::create_directory_symlink(places.path(), root / "same");
    EXPECT_ERROR(checkout_path(root, "hop/x/y"), ErrorKind::Invalid, "checkout would traverse a symlink");
    // The last component has the same name as the link before it. Code that recognised the last
    // component by name instead of by position would take the first one for it and let the link
    // through.
    EXPECT_ERROR(checkout_path(root, "same/same"), ErrorKind::Invalid, "checkout would traverse a symlink");
    // A link in the last place is returned, since just the components on the way are checked here.
    // Whoever writes to the path must deal with a link there; write_checkout_tree refuses it in
    // the next test.
    EXPECT_EQ(value_of(checkout_path(root, "hop")), root / "hop");
    // Components that do not exist yet are fine: real/x is there and y is not.
    EXPECT_EQ(value_of(checkout_path(root, "real/x/y")), root / "real/x/y");
    EXPECT_EQ(value_of(checkout_path(root, "")), root);
    // A parent component is refused before it can lead out of the root.
    EXPECT_EQ(checkout_path(root, "../x").error().kind(), ErrorKind::Invalid);
}

// Links planted under the destination, on the way or in an entry's place:
// refused, and nothing appears outside the destination.
TEST_F(CheckoutTest, PlantedLinksAreRefusedAndNothingIsWrittenOutside) {
    const fs::path outside = fresh("outside");
    fs::create_directories(outside);
    put_file(outside / "victim", bytes_of("untouched"));
    const fs::path root = fresh("dest");
    fs::create_directories(root);
    fs::create_directory_symlink(outside, root / "docs");
    fs::create_symlink(outside / "victim", root / "run.sh");
    // The tree is read directly and handed to write_checkout_tree, because checkout itself would
    // already refuse a destination that has entries.
    const auto head = value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), 2));
    // Cuts the head down to the named entries, so each call meets one planted obstacle and its
    // error cannot come from another. A name missing from the head makes at() throw.
    const auto only = [&](std::initializer_list<const char*> paths) {
        quenlatch_protocol::Tree tree;
        for (const char* path : paths) tree.emplace(path, head.at(path));
        return tree;
    };
    const auto write_only = [&](std::initializer_list<const char*> paths) {
        return write_checkout_tree(workspace, root, only(paths), quenlatch_store::sqlite::FileModes::FromEntries);
    };
    const std::string refused = "checkout would traverse a symlink";
    // Here docs is a link on the way to the file. In the next two calls the link stands in the
    // place of the entry itself, first for a directory and then for a file.
    EXPECT_ERROR(write_only({"docs/a.md"}), ErrorKind::Invalid, refused);
    EXPECT_ERROR(write_only({"docs"}), ErrorKind::Invalid, refused);
    EXPECT_ERROR(write_only({"run.sh"}), ErrorKind::Invalid, refused);
    // Removes the link and leaves the directory it points to, which the final checks still need.
    fs::remove(root / "docs");
    // The target does not exist, so a test for existence that follows links would report the place
    // as free. The entry being written is itself a link, and even then the planted one is not
    // replaced.
    fs::create_symlink("elsewhere", root / "link");
    EXPECT_ERROR(write_only({"link"}), ErrorKind::Invalid, refused);
    // An ordinary file in the way is no link, so the error kind differs, and the content check
    // below shows that the file was not overwritten.
    put_file(root / "big.bin", bytes_of("in the way"));
    EXPECT_EQ(write_only({"big.bin"}).error().kind(), ErrorKind::Unavailable);
    // The victim is the one entry expected outside; a count of 2 would mean something was created
    // through a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
    EXPECT_EQ(file_text(outside / "victim"), "untouched");
    EXPECT_EQ(file_text(root / "big.bin"), "in the way");
}

// Starts from a checkout of revision 2, so a test edits the directory and then looks at which
// operations the collection derives from the difference.
class CollectTest : public CheckoutTest {
protected:
    // The base class has to commit first, or there would be no head to check out. A fatal failure
    // here keeps the test body from running.
    void SetUp() override {
        CheckoutTest::SetUp();
        ASSERT_OK(checkout(workspace, root, std::nullopt, "default-agent"));
    }
    CommitRequest collect() { return value_of(workspace.collect_checkout(root)); }

    // May use places because base class members are constructed first. The directory itself does
    // not exist until SetUp checks out into it.
    fs::path root = places.path() / "co";
};

TEST_F(CollectTest, AnUntouchedCheckoutGivesNoOperations) {
    const CommitRequest request = collect();
    EXPECT_TRUE(request.operations.empty());
    // The base revision and the actor's name are taken from the marker that the checkout wrote.
    EXPECT_EQ(request.base_revision, 2u);
    EXPECT_EQ(request.actor,
              (quenlatch_protocol::Actor{"default-agent", "default-agent", "native-checkout",
                                         "publish native checkout changes"}));
    // The upload map is written even when nothing was uploaded. Neither it nor the marker shows up
    // as a new file in the request.
    EXPECT_EQ(file_text(root / ".quenlatch-uploads.json"), "{}");
}

// Edit, add and remove; the committed request carries exactly those steps
// and the next checkout equals the edited one.
TEST_F(CollectTest, EditsBecomeExactlyTheirOperations) {
    // Rewriting keeps the mode from the checkout, so the expected step has 5 bytes and 416, which
    // is 0640.
    put_file(root / "docs/a.md", bytes_of("third"));
    // A change of mode alone is published as a full write: the same 10 bytes with 448, which is
    // 0700.
    fs::permissions(root / "run.sh", fs::perms(0700));
    fs::create_directories(root / "new/inner");
    // The expected 420 for this file is 0644, what a umask of 022 leaves for a newly created file.
    put_file(root / "new/inner/n.txt", bytes_of("n"));
    fs::create_symlink("run.sh", root / "new/l");
    fs::remove(root / "link");
    // This file and the node_modules directory below are passed over by name, so the expected list
    // has no step for them.
    put_file(root / "notes.sqlite", bytes_of("never"));
    fs::create_directories(root / "node_modules");
    put_file(root / "node_modules/x", bytes_of("never"));

    const CommitRequest request = collect();
    // Writes come in path order with each directory ahead of its contents, and the deletion
    // follows after them. A commit that applies the steps in turn therefore finds every new parent
    // in place.
    EXPECT_EQ(described(request),
              (std::vector<std::string>{"write docs/a.md 5 416", "mkdir new 493", "mkdir new/inner 493",
                                        "write new/inner/n.txt 1 420", "symlink new/l run.sh",
                                        "write run.sh 10 448", "delete link"}));
    ASSERT_OK(workspace.commit(request, Grant::local_owner()));
    EXPECT_EQ(value_of(workspace.read("new/inner/n.txt", std::nullopt)).bytes, bytes_of("n"));

    // The marker still names revision 2 after the commit, so the earlier edits are listed again.
    // Only docs changes: its write becomes a recursive delete of the directory, followed by one
    // for the file below it.
    fs::remove_all(root / "docs");
    EXPECT_EQ(described(value_of(workspace.collect_checkout(root))),
              (std::vector<std::string>{"mkdir new 493", "mkdir new/inner 493",
                                        "write new/inner/n.txt 1 420", "symlink new/l run.sh",
                                        "write run.sh 10 448", "delete docs recursive", "delete docs/a.md",
                                        "delete link"}));
}

TEST_F(CollectTest, InlineBudgetAndTheUploadMap) {
    // The files are visited as one, three, two. The first goes inline; two has the same size but
    // would bring the inline total to 400000 bytes, so it becomes an upload. The limit thus counts
    // the whole request and not just each file.
    put_file(root / "one", random_bytes(200'000, 1));
    put_file(root / "two", random_bytes(200'000, 2));
    put_file(root / "three", random_bytes(300'000, 4));
    const CommitRequest first = collect();
    EXPECT_EQ(described(first), (std::vector<std::string>{"write one 200000 420", "upload three 420",
                                                          "upload two 420"}));
    const auto map = value_of(quenlatch_protocol::json::from_text<std::map<std::string, std::string>>(
        file_text(root / ".quenlatch-uploads.json")));
    // The map records three but not two, which was uploaded merely because the inline budget was
    // used up.
    ASSERT_EQ(map.size(), 1u);
    // Index 1 is three, following the order checked above.
    const std::string mapped = std::get<op::WriteUpload>(first.operations[1]).upload_id;
    EXPECT_EQ(map.at("three"), mapped);

    // A second collection of unchanged files takes the id from the map instead of making another
    // upload, and the commit below shows that the reused id is still accepted.
    const CommitRequest again = collect();
    EXPECT_EQ(std::get<op::WriteUpload>(again.operations[1]).upload_id, mapped);
    ASSERT_OK(workspace.commit(again, Grant::local_owner()));
}

TEST_F(CollectTest, MarkerAndMapRefusals) {
    // Both files are wrong at once: the map is an array and the marker names another workspace.
    // The Integrity error shows that the map is judged first.
    put_file(root / ".quenlatch-uploads.json", bytes_of("[1]"));
    put_file(root / ".quenlatch-checkout.json", bytes_of(R"({"workspace_id":"other","base_revision":2,"actor":"a"})"));
    EXPECT_EQ(workspace.collect_checkout(root).error().kind(), ErrorKind::Integrity);
    // A missing map is no error, so the collection now gets as far as the marker's workspace.
    fs::remove(root / ".quenlatch-uploads.json");
    EXPECT_ERROR(workspace.collect_checkout(root), ErrorKind::Invalid, "checkout belongs to another workspace");
    // The workspace is still the wrong one, but the missing field is reported first because the
    // marker must parse before its values are compared. Column 36 is the closing brace.
    put_file(root / ".quenlatch-checkout.json", bytes_of(R"({"workspace_id":"other","actor":"a"})"));
    EXPECT_ERROR(workspace.collect_checkout(root), ErrorKind::Integrity,
                 "stored JSON invalid: missing field `base_revision` at line 1 column 36");
    fs::remove(root / ".quenlatch-checkout.json");
    EXPECT_EQ(workspace.collect_checkout(root).error().kind(), ErrorKind::Unavailable);
}

TEST_F(CollectTest, WalkRefusals) {
    struct Case {
        const char* name;
        const char* message;
    };
    // A trailing dot and a capitalised .GIT are refused as names, even for empty directories.
    for (const Case& c : {Case{"bad.", nullptr}, Case{".GIT", nullptr}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(root / c.name);
        EXPECT_EQ(workspace.collect_checkout(root).error().kind(), ErrorKind::Invalid);
        // Removed again so the next round fails on its own name and not on this one.
        fs::remove_all(root / c.name);
    }
    // The lower-case name is skipped, so the same directory that was refused as .GIT does not stop
    // the collection.
    fs::create_directories(root / ".git");
    ASSERT_OK(workspace.collect_checkout(root));
    // A fifo is neither file, directory nor link. Opening one for reading can block until a writer
    // appears, so it has to be recognised by type before any read.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_ERROR(workspace.collect_checkout(root), ErrorKind::Invalid, "unsupported checkout file type");
}

// Only an entry that is really gone is published as deleted: a file the
// collection cannot read, and a base entry it cannot even look at (below a
// directory without search permission, one the walk skips by name), stop it
// with the system's error. Root reads everything, so this runs as "nobody".
TEST(CollectUnreadable, StopsTheCollectionInsteadOfDeleting) {
    // Permission bits do not stop root, so the test starts itself again as an unprivileged user
    // and judges that run. The child check keeps the rerun from starting yet another one.
    if (::geteuid() == 0 && !test_support::in_child_run()) {
        if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
        TempDir home;
        // The other user needs access to this directory, which was created by root.
        fs::permissions(home.path(), fs::perms::all);
        const auto child = test_support::rerun_as_unprivileged_user(home.path());
        EXPECT_EQ(child.exit_status, 0) << child.output;
        // Exit status 0 is not enough: a skipped test, or a filter that matches nothing, ends with
        // it too.
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
        return;
    }
    ASSERT_NE(::geteuid(), 0u);
    TempDir dir, places;
    Workspace workspace = create_workspace(dir.path());
    // node_modules is part of the base here although the walk skips that name. Its file can
    // therefore be found present or gone only by looking at the path directly.
    commit_at_head(workspace, {op::Write{"secret.txt", bytes_of("s"), 0644}, op::CreateDir{"node_modules", 0755},
                               op::Write{"node_modules/x", bytes_of("x"), 0644}});
    const fs::path root = places.path() / "co";
    ASSERT_OK(checkout(workspace, root, std::nullopt, "default-agent"));

    const std::string denied = "Permission denied (os error 13)";
    // The file can still be examined but not opened, so it exists for the walk and fails at
    // reading.
    fs::permissions(root / "secret.txt", fs::perms::none);
    EXPECT_ERROR(workspace.collect_checkout(root), ErrorKind::Unavailable, denied);
    // Made readable again first, so the next error can come from node_modules alone.
    fs::permissions(root / "secret.txt", fs::perms::owner_read);
    // With read but no search permission the names can be listed, yet looking at node_modules/x
    // fails with a permission error. That is not proof that the file is gone, so no delete may
    // follow from it.
    fs::permissions(root / "node_modules", fs::perms::owner_read);
    EXPECT_ERROR(workspace.collect_checkout(root), ErrorKind::Unavailable, denied);
    fs::permissions(root / "node_modules", fs::perms::owner_all);
    // The new mode 0400, printed as 256, is the one difference left. node_modules/x exists and is
    // neither written nor deleted.
    EXPECT_EQ(described(value_of(workspace.collect_checkout(root))), std::vector<std::string>{"write secret.txt 1 256"});
}

}  // namespace
}  // namespace store_test
