// The change feed's messages as the service may send them.

#include <gtest/gtest.h>

#include "hosted/sync/ws_messages.hpp"

namespace {

using namespace quenlatch_daemon::sync;

// Four spellings of one head: a decimal string, a number, a string with a plus sign, and a
// positional array followed by newlines. Each must yield the same Sync, whose left-out members
// read as defaults: an empty hash, no watermark and no revisions.
TEST(ChangeFeedMessages, HeadsInEveryAcceptedForm) {
    for (const char* text : {R"({"type":"sync","drive_id":"d","head_revision":"42"})",
                             R"({"type":"sync","drive_id":"d","head_revision":42})",
                             R"({"type":"sync","drive_id":"d","head_revision":"+42"})",
                             "[\"sync\",\"d\",42]\n\n"}) {
        const auto message = read_ws_message(text);
        ASSERT_TRUE(message) << text << ": " << message.error().message();
        // get_if gives null for another message type, where std::get would throw, so a wrong type
        // fails with the text that caused it.
        const auto* sync = std::get_if<ws::Sync>(&*message);
        ASSERT_NE(sync, nullptr) << text;
        EXPECT_EQ(sync->head_revision, 42u);
        EXPECT_EQ(sync->head_hash, "");
        EXPECT_FALSE(sync->catalog_watermark);
        EXPECT_TRUE(sync->revisions.empty());
        EXPECT_EQ(announced_head(*message), 42u);
    }
    // Here the head is the sequence nested in the revision, 7 from the string "7", and a missing
    // operation_id reads as an empty string.
    const auto revision = read_ws_message(R"({"type":"revision","drive_id":"d","revision":{"sequence":"7"}})");
    ASSERT_TRUE(revision);
    EXPECT_EQ(announced_head(*revision), 7u);
    EXPECT_EQ(std::get<ws::Revision>(*revision).revision.operation_id, "");
    const auto pong = read_ws_message(R"({"type":"pong"})");
    ASSERT_TRUE(pong);
    EXPECT_EQ(std::get<ws::Pong>(*pong).ts, 0u);
    EXPECT_FALSE(announced_head(*pong));
    // An unknown member such as "extra" does not spoil a message.
    const auto error = read_ws_message(R"({"type":"error","code":"gone","extra":1})");
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<ws::Error>(*error).code, "gone");
    // An explicit null watermark reads the same as one left out.
    const auto no_watermark =
        read_ws_message(R"({"type":"hello","drive_id":"d","head_revision":1,"catalog_watermark":null})");
    ASSERT_TRUE(no_watermark);
    EXPECT_FALSE(std::get<ws::Hello>(*no_watermark).catalog_watermark);
}

TEST(ChangeFeedMessages, FaultsOfFormAreRefused) {
    // Among the refusals: a missing required member, a type in the wrong case, a repeated key, and
    // text after the first value. 18446744073709551616 is 2^64, one above the largest 64-bit head.
    // A pong's ts must be a number, though a head may be a string.
    for (const char* text : {
             R"({"type":"hello","drive_id":"d"})",
             R"({"type":"hello","head_revision":1})",
             R"({"type":"revision","drive_id":"d","revision":{"hash":"h"}})",
             R"({"type":"pong","ts":"5"})",
             R"({"type":"Sync","drive_id":"d","head_revision":1})",
             R"({"type":"ping"})",
             R"({"drive_id":"d","head_revision":1})",
             R"({"type":"sync","drive_id":"d","drive_id":"e","head_revision":1})",
             R"({"type":"sync","drive_id":"d","head_revision":1} {"type":"pong"})",
             R"({"type":"sync","drive_id":"d","head_revision":1}x)",
             R"({"type":"sync","drive_id":"d","head_revision":"18446744073709551616"})",
             R"({"type":"sync","drive_id":"d","head_revision":""})",
             R"({"type":"sync","drive_id":"d","head_revision":1,"revisions":[{"sequence":"1"}]})",
             R"("sync")",
         })
        EXPECT_FALSE(read_ws_message(text)) << text;
    // The compact object {"type":"ping"} has 15 characters; only the length is compared here.
    EXPECT_EQ(kWsPing.size(), 15u);
}

}  // namespace
