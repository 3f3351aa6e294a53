// SecretStore over the freedesktop Secret Service (gnome-keyring, KWallet)
// through libsecret. Items are matched by their "service" and "account"
// attributes, as generic passwords are on macOS.
//
// libsecret and its GLib chain are loaded on first use, not at start: every
// command is a new process, and most never touch the keyring.

#include <dlfcn.h>

#include <libsecret/secret.h>

#include "platform/secret_store.hpp"

namespace quenlatch_platform {
namespace {

template <class FunctionPointer>
void bind(FunctionPointer& slot, void* library, const char* name) {
    slot = reinterpret_cast<FunctionPointer>(::dlsym(library, name));
}

// The library's entry points; all null when it cannot be loaded.
struct LibSecret {
    decltype(&secret_password_lookup_binary_sync) lookup = nullptr;
    decltype(&secret_password_store_binary_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_value_new) value_new = nullptr;
    decltype(&secret_value_get) value_get = nullptr;
    decltype(&secret_value_unref) value_unref = nullptr;
    decltype(&secret_error_get_quark) secret_error = nullptr;
    decltype(&g_io_error_quark) io_error = nullptr;
    decltype(&g_dbus_error_quark) dbus_error = nullptr;
    decltype(&g_error_free) error_free = nullptr;

    bool loaded() const {
        return lookup && store && clear && value_new && value_get && value_unref && secret_error && io_error &&
               dbus_error && error_free;
    }

    static const LibSecret& get() {
        static const LibSecret library = load();
        return library;
    }

private:
    static LibSecret load() {
        LibSecret entry;
        // Kept loaded for the life of the process: GLib cannot be unloaded.
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return entry;
        bind(entry.lookup, library, "secret_password_lookup_binary_sync");
        bind(entry.store, library, "secret_password_store_binary_sync");
        bind(entry.clear, library, "secret_password_clear_sync");
        bind(entry.value_new, library, "secret_value_new");
        bind(entry.value_get, library, "secret_value_get");
        bind(entry.value_unref, library, "secret_value_unref");
        bind(entry.secret_error, library, "secret_error_get_quark");
        bind(entry.io_error, library, "g_io_error_quark");
        bind(entry.dbus_error, library, "g_dbus_error_quark");
        bind(entry.error_free, library, "g_error_free");
        return entry;
    }
};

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
SecretStatus status_of(const LibSecret& lib, GError* error) {
    SecretStatus status = secret_status::kInternalComponent;
    if (error->domain == lib.secret_error()) {
        if (error->code == SECRET_ERROR_IS_LOCKED) status = secret_status::kInteractionNotAllowed;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) status = secret_status::kNoSuchKeychain;
    } else if (error->domain == lib.io_error() && error->code == G_IO_ERROR_CANCELLED) {
        status = secret_status::kUserCanceled;
    } else if (error->domain == lib.dbus_error() || error->domain == lib.io_error()) {
        // No session bus, no service on it, or the service went away.
        status = secret_status::kNotAvailable;
    }
    lib.error_free(error);
    return status;
}

class SecretServiceStore final : public SecretStore {
public:
    SecretLookup find(std::string_view service, std::string_view account) override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return {secret_status::kNotAvailable, {}};
        const std::string service_text(service), account_text(account);
        GError* error = nullptr;
        SecretValue* value = lib.lookup(generic_password_schema(), nullptr, &error, "service",
                                                                service_text.c_str(), "account", account_text.c_str(),
                                                                nullptr);
        if (error != nullptr) return {status_of(lib, error), {}};
        if (value == nullptr) return {secret_status::kItemNotFound, {}};
        gsize length = 0;
        const gchar* bytes = lib.value_get(value, &length);
        SecretLookup lookup{secret_status::kSuccess, std::string(bytes, length)};
        lib.value_unref(value);  // libsecret clears the secret's memory
        return lookup;
    }

    SecretStatus store(std::string_view service, std::string_view account, std::string_view data) override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return secret_status::kNotAvailable;
        const std::string service_text(service), account_text(account);
        const std::string label = service_text + " (" + account_text + ")";
        SecretValue* value = lib.value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
        GError* error = nullptr;
        // Replaces the data of an item with the same attributes.
        const gboolean stored = lib.store(
            generic_password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
            service_text.c_str(), "account", account_text.c_str(), nullptr);
        lib.value_unref(value);
        if (error != nullptr) return status_of(lib, error);
        return stored ? secret_status::kSuccess : secret_status::kInternalComponent;
    }

    SecretStatus remove(std::string_view service, std::string_view account) override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return secret_status::kNotAvailable;
        const std::string service_text(service), account_text(account);
        GError* error = nullptr;
        const gboolean removed = lib.clear(generic_password_schema(), nullptr, &error, "service",
                                                            service_text.c_str(), "account", account_text.c_str(),
                                                            nullptr);
        if (error != nullptr) return status_of(lib, error);
        return removed ? secret_status::kSuccess : secret_status::kItemNotFound;
    }
};

}  // namespace

SecretStore& secret_service_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace quenlatch_platform
