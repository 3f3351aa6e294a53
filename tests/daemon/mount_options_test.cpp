/*
 * Checks how the mount helper's option string becomes an attribute cache time and a source, and
 * that a refused string comes back as an error result.
 */
#include <gtest/gtest.h>

#include "mount-fuse/mount_options.hpp"

namespace {

using quenlatch_daemon::mount_helper::parse_mount_options;

TEST(MountHelperOptions, ReadsTheCacheTimeAndRefusesAnythingElse) {
    EXPECT_EQ(parse_mount_options("actimeo=1")->attribute_seconds, 1.0);
    EXPECT_EQ(parse_mount_options("actimeo=0")->attribute_seconds, 0.0);
    EXPECT_EQ(parse_mount_options("")->attribute_seconds, 1.0);
    EXPECT_EQ(parse_mount_options("")->source, "127.0.0.1:/");
    EXPECT_EQ(parse_mount_options("actimeo=1,source=olto-drive:0a9f")->source, "olto-drive:0a9f");
    // One bad option fails the whole string: actimeo=1 is accepted alone but not beside port=9.
    for (const char* bad : {"actimeo=", "actimeo=x", "actimeo=-1", "actimeo=3601", "vers=3", "actimeo=1,port=9",
                            "source=", "source=a b", "source=a\\,b", "source=a=b"}) {
        const auto parsed = parse_mount_options(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_NE(parsed.error().message().find("invalid mount option: "), std::string::npos) << bad;
    }
}

}  // namespace
