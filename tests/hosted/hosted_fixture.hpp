#pragma once

// A private directory per test, and the fake hosted service trusted through
// `OLTO_DRIVE_CA_FILE`.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/fake_hosted_service.hpp"
#include "support/scoped_env.hpp"

namespace hosted_test {

inline std::filesystem::path private_directory(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                      ("olto-hosted-" + std::to_string(::getpid()) + "-" + info->name() + "-" + name);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

class WithFakeService : public ::testing::Test {
protected:
    void SetUp() override {
        root = private_directory("root");
        service = std::make_unique<test_support::FakeHostedService>();
        ASSERT_TRUE(service->running()) << service->startup_output();
        trust = std::make_unique<test_support::ScopedEnv>("OLTO_DRIVE_CA_FILE", service->ca_file().string());
    }
    void TearDown() override {
        trust.reset();
        service.reset();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    std::unique_ptr<test_support::FakeHostedService> service;
    std::unique_ptr<test_support::ScopedEnv> trust;
};

}  // namespace hosted_test
