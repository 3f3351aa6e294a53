// SecretStore over the freedesktop Secret Service (gnome-keyring, KWallet)
// through libsecret. Items are matched by their "service" and "account"
// attributes, as generic passwords are on macOS.

#include <libsecret/secret.h>

#include "platform/secret_store.hpp"

namespace quenlatch_platform {
namespace {

const SecretSchema* generic_password_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.quenlatch.GenericPassword";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The keychain status closest to a Secret Service failure; consumes the error.
SecretStatus status_of(GError* error) {
    SecretStatus status = secret_status::kInternalComponent;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) status = secret_status::kInteractionNotAllowed;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) status = secret_status::kNoSuchKeychain;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        status = secret_status::kUserCanceled;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        // No session bus, no service on it, or the service went away.
        status = secret_status::kNotAvailable;
    }
    g_error_free(error);
    return status;
}

class SecretServiceStore final : public SecretStore {
public:
    SecretLookup find(std::string_view service, std::string_view account) override {
        const std::string service_text(service), account_text(account);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(generic_password_schema(), nullptr, &error, "service",
                                                                service_text.c_str(), "account", account_text.c_str(),
                                                                nullptr);
        if (error != nullptr) return {status_of(error), {}};
        if (value == nullptr) return {secret_status::kItemNotFound, {}};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        SecretLookup lookup{secret_status::kSuccess, std::string(bytes, length)};
        secret_value_unref(value);  // libsecret clears the secret's memory
        return lookup;
    }

    SecretStatus store(std::string_view service, std::string_view account, std::string_view data) override {
        const std::string service_text(service), account_text(account);
        const std::string label = service_text + " (" + account_text + ")";
        SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
        GError* error = nullptr;
        // Replaces the data of an item with the same attributes.
        const gboolean stored = secret_password_store_binary_sync(
            generic_password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
            service_text.c_str(), "account", account_text.c_str(), nullptr);
        secret_value_unref(value);
        if (error != nullptr) return status_of(error);
        return stored ? secret_status::kSuccess : secret_status::kInternalComponent;
    }

    SecretStatus remove(std::string_view service, std::string_view account) override {
        const std::string service_text(service), account_text(account);
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(generic_password_schema(), nullptr, &error, "service",
                                                            service_text.c_str(), "account", account_text.c_str(),
                                                            nullptr);
        if (error != nullptr) return status_of(error);
        return removed ? secret_status::kSuccess : secret_status::kItemNotFound;
    }
};

}  // namespace

SecretStore& secret_service_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace quenlatch_platform
