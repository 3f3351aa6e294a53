/*
 * Keeps secrets in a map keyed by service and account, with one queue of scripted answers per kind
 * of call. Each operation takes the mutex, consults its own queue first, and touches the map only
 * when that queue is empty. Scripted answers are used up in the order they were added.
 */
#include "memory_secret_store.hpp"

namespace quenlatch_platform {

// Returns false and leaves `status` alone when nothing is scripted. The caller must hold the
// mutex.
bool MemorySecretStore::next_scripted(std::deque<SecretStatus>& script, SecretStatus& status) {
    if (script.empty()) return false;
    status = script.front();
    script.pop_front();
    return true;
}

SecretLookup MemorySecretStore::find(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    SecretLookup lookup;
    if (next_scripted(find_script_, lookup.status)) return lookup;
    const auto it = items_.find(Key(service, account));
    if (it == items_.end()) return {secret_status::kItemNotFound, {}};
    return {secret_status::kSuccess, it->second};
}

SecretStatus MemorySecretStore::store(std::string_view service, std::string_view account, std::string_view data) {
    std::lock_guard lock(mutex_);
    // Counted before the script is consulted, so scripted failures count as well.
    ++store_calls_;
    SecretStatus status = secret_status::kSuccess;
    if (next_scripted(store_script_, status)) return status;
    // Storing under an existing key replaces its data.
    items_.insert_or_assign(Key(service, account), std::string(data));
    return secret_status::kSuccess;
}

SecretStatus MemorySecretStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    SecretStatus status = secret_status::kSuccess;
    if (next_scripted(remove_script_, status)) return status;
    // Erasing by key removes one item or none, which tells success from not found.
    return items_.erase(Key(service, account)) == 1 ? secret_status::kSuccess : secret_status::kItemNotFound;
}

SecretStatus MemorySecretStore::default_collection() {
    std::lock_guard lock(mutex_);
    SecretStatus status = secret_status::kSuccess;
    // The result can be ignored: with an empty script, `status` keeps its initial kSuccess.
    next_scripted(collection_script_, status);
    return status;
}

void MemorySecretStore::script_find(SecretStatus status) {
    std::lock_guard lock(mutex_);
    find_script_.push_back(status);
}

void MemorySecretStore::script_store(SecretStatus status) {
    std::lock_guard lock(mutex_);
    store_script_.push_back(status);
}

void MemorySecretStore::script_remove(SecretStatus status) {
    std::lock_guard lock(mutex_);
    remove_script_.push_back(status);
}

void MemorySecretStore::script_default_collection(SecretStatus status) {
    std::lock_guard lock(mutex_);
    collection_script_.push_back(status);
}

int MemorySecretStore::store_calls() const {
    std::lock_guard lock(mutex_);
    return store_calls_;
}

}  // namespace quenlatch_platform
