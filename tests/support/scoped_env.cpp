/*
 * Changes an environment variable and restores it on destruction; values for one name must end in
 * reverse order, or an older setting returns.
 */
#include "scoped_env.hpp"

#include <cstdlib>

namespace test_support {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

}  // namespace test_support
