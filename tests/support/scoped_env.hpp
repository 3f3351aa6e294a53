#pragma once

// Sets (or, with no value, removes) an environment variable for the life of
// the value, and puts back what the test found.

#include <optional>
#include <string>

namespace test_support {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace test_support
