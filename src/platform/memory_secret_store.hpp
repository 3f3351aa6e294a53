#pragma once

// An in-process SecretStore for tests, whose next answers can be scripted.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/secret_store.hpp"

namespace quenlatch_platform {

class MemorySecretStore final : public SecretStore {
public:
    SecretLookup find(std::string_view service, std::string_view account) override;
    SecretStatus store(std::string_view service, std::string_view account, std::string_view data) override;
    SecretStatus remove(std::string_view service, std::string_view account) override;
    SecretStatus default_collection() override;

    // The next call of that kind answers `status` and changes nothing
    // (a scripted kSuccess for `find` answers empty data).
    void script_find(SecretStatus status);
    void script_store(SecretStatus status);
    void script_remove(SecretStatus status);
    void script_default_collection(SecretStatus status);

    int store_calls() const;

private:
    using Key = std::pair<std::string, std::string>;
    static bool next_scripted(std::deque<SecretStatus>& script, SecretStatus& status);

    mutable std::mutex mutex_;
    std::map<Key, std::string> items_;
    std::deque<SecretStatus> find_script_, store_script_, remove_script_, collection_script_;
    int store_calls_ = 0;
};

}  // namespace quenlatch_platform
