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

// Looks up one symbol and gives it the slot's own type. A missing symbol leaves the slot null,
// which loaded() detects before anything is called through it.
template <class FunctionPointer>
void bind(FunctionPointer& slot, void* library, const char* name) {
    slot = reinterpret_cast<FunctionPointer>(::dlsym(library, name));
}

// The library's entry points; all null when it cannot be loaded.
struct LibSecret {
    // Each slot takes its type from the library's header through decltype, which is not evaluated
    // and so does not make the program link against libsecret.
    decltype(&secret_service_get_sync) service = nullptr;
    decltype(&secret_service_search_sync) search = nullptr;
    decltype(&secret_service_unlock_sync) unlock = nullptr;
    decltype(&secret_collection_for_alias_sync) collection_for_alias = nullptr;
    decltype(&secret_collection_get_locked) collection_locked = nullptr;
    decltype(&secret_item_get_locked) item_locked = nullptr;
    decltype(&secret_item_get_secret) item_secret = nullptr;
    decltype(&secret_attributes_build) attributes = nullptr;
    decltype(&secret_password_store_binary_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_value_new) value_new = nullptr;
    decltype(&secret_value_get) value_get = nullptr;
    decltype(&secret_value_unref) value_unref = nullptr;
    decltype(&secret_error_get_quark) secret_error = nullptr;
    decltype(&g_io_error_quark) io_error = nullptr;
    decltype(&g_dbus_error_quark) dbus_error = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_hash_table_unref) table_unref = nullptr;
    decltype(&g_list_free_full) list_free = nullptr;
    decltype(&g_list_free) list_free_cells = nullptr;
    decltype(&g_list_append) list_append = nullptr;

    // One missing symbol counts the same as a missing library: the store's methods ask this first
    // and answer kNotAvailable instead of calling through null. A new slot has to be added here as
    // well as in load().
    bool loaded() const {
        return service && search && unlock && collection_for_alias && collection_locked && item_locked &&
               item_secret && attributes && store && clear && value_new && value_get && value_unref && secret_error &&
               io_error && dbus_error && error_free && object_unref && table_unref && list_free && list_free_cells &&
               list_append;
    }

    // The local static runs load() once, on the first call, even when threads race for it. A
    // failed load is kept too, so dlopen is not tried again in this process.
    static const LibSecret& get() {
        static const LibSecret library = load();
        return library;
    }

private:
    static LibSecret load() {
        LibSecret entry;
        // Kept loaded for the life of the process: GLib cannot be unloaded.
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        // The slots are all still null here, so loaded() answers false.
        if (library == nullptr) return entry;
        bind(entry.service, library, "secret_service_get_sync");
        bind(entry.search, library, "secret_service_search_sync");
        bind(entry.unlock, library, "secret_service_unlock_sync");
        bind(entry.collection_for_alias, library, "secret_collection_for_alias_sync");
        bind(entry.collection_locked, library, "secret_collection_get_locked");
        bind(entry.item_locked, library, "secret_item_get_locked");
        bind(entry.item_secret, library, "secret_item_get_secret");
        bind(entry.attributes, library, "secret_attributes_build");
        bind(entry.store, library, "secret_password_store_binary_sync");
        bind(entry.clear, library, "secret_password_clear_sync");
        bind(entry.value_new, library, "secret_value_new");
        bind(entry.value_get, library, "secret_value_get");
        bind(entry.value_unref, library, "secret_value_unref");
        bind(entry.secret_error, library, "secret_error_get_quark");
        // The GLib functions are found through the libsecret handle, because dlsym also searches
        // the libraries that a handle depends on.
        bind(entry.io_error, library, "g_io_error_quark");
        bind(entry.dbus_error, library, "g_dbus_error_quark");
        bind(entry.error_free, library, "g_error_free");
        bind(entry.object_unref, library, "g_object_unref");
        bind(entry.table_unref, library, "g_hash_table_unref");
        bind(entry.list_free, library, "g_list_free_full");
        bind(entry.list_free_cells, library, "g_list_free");
        bind(entry.list_append, library, "g_list_append");
        return entry;
    }
};

// Search, store and clear all pass this one schema, so they agree on the attribute names. It is
// static, so the pointer stays valid after the return.
const SecretSchema* generic_password_schema() {
    static const SecretSchema schema = [] {
        // Zeroed first, so the entry after "account" has a null name, which ends the attribute
        // list.
        SecretSchema s{};
        s.name = "com.quenlatch.GenericPassword";
        // Matching goes by the attributes alone, so an item saved under another schema name is
        // found as well.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The keychain status closest to a Secret Service failure; consumes the error.
SecretStatus status_of(const LibSecret& lib, GError* error) {
    // Remains the answer for libsecret errors other than the two below and for error domains not
    // tested here.
    SecretStatus status = secret_status::kInternalComponent;
    // The domain is tested before the code, since a code has meaning only within its domain.
    // Cancellation comes before the general I/O case, which would otherwise report it as
    // kNotAvailable.
    if (error->domain == lib.secret_error()) {
        if (error->code == SECRET_ERROR_IS_LOCKED) status = secret_status::kInteractionNotAllowed;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) status = secret_status::kNoSuchKeychain;
    } else if (error->domain == lib.io_error() && error->code == G_IO_ERROR_CANCELLED) {
        status = secret_status::kUserCanceled;
    } else if (error->domain == lib.dbus_error() || error->domain == lib.io_error()) {
        // No session bus, no service on it, or the service went away.
        status = secret_status::kNotAvailable;
    }
    // Freed last because the domain and code are read above; the caller must not use the error
    // after this call.
    lib.error_free(error);
    return status;
}

// A GObject reference dropped at the end of the scope.
template <class Object>
struct Owned {
    // Filled directly by open_default_collection. Assigning takes over a reference but drops no
    // earlier one, so fill it only once.
    Object* object = nullptr;
    Owned() = default;
    explicit Owned(Object* owned) : object(owned) {}
    // A copy would drop the same reference twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // The objects held here come from calls through the loaded library, so object_unref is set
    // whenever the pointer is not null.
    ~Owned() {
        if (object != nullptr) LibSecret::get().object_unref(object);
    }
};

// The user's Secret Service and the collection new items go to.
struct DefaultCollection {
    SecretStatus status = secret_status::kNotAvailable;
    // Members are destroyed in reverse order, so the collection is released before the service it
    // came from.
    Owned<SecretService> service;
    Owned<SecretCollection> collection;
};

// Fills `place`: kNoSuchKeychain when the service has no default collection
// (a session without a login keyring), where storing could only fail.
void open_default_collection(const LibSecret& lib, DefaultCollection& place) {
    // GLib wants the error pointer null before a call; a value in it afterwards is the sign of
    // failure.
    GError* error = nullptr;
    place.service.object = lib.service(SECRET_SERVICE_NONE, nullptr, &error);
    if (error != nullptr) {
        place.status = status_of(lib, error);
        return;
    }
    // A null collection without an error means that the alias points to nothing, which becomes
    // kNoSuchKeychain below.
    place.collection.object =
        lib.collection_for_alias(place.service.object, "default", SECRET_COLLECTION_NONE, nullptr, &error);
    if (error != nullptr) place.status = status_of(lib, error);
    else place.status = place.collection.object != nullptr ? secret_status::kSuccess : secret_status::kNoSuchKeychain;
}

// Keeps no state between calls: each method fetches the shared LibSecret, makes blocking calls,
// releases what they returned and turns a GError into a status through status_of.
class SecretServiceStore final : public SecretStore {
public:
    // The search leaves out SECRET_SEARCH_ALL, so at most one item comes back, with its secret
    // already loaded.
    SecretLookup find(std::string_view service, std::string_view account) override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return {secret_status::kNotAvailable, {}};
        // A string_view need not end in a zero byte, while libsecret reads C strings.
        const std::string service_text(service), account_text(account);
        GHashTable* attributes = lib.attributes(generic_password_schema(), "service", service_text.c_str(), "account",
                                                account_text.c_str(), nullptr);
        GError* error = nullptr;
        // A locked item is unlocked through the keyring's own prompt.
        GList* items = lib.search(nullptr, generic_password_schema(), attributes,
                                  static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                  nullptr, &error);
        // Released before the error check, so that neither return path leaks the table.
        lib.table_unref(attributes);
        if (error != nullptr) return {status_of(lib, error), {}};
        // This answer stands when the search succeeds with an empty list.
        SecretLookup lookup{secret_status::kItemNotFound, {}};
        if (items != nullptr) {
            auto* item = static_cast<SecretItem*>(items->data);
            // Still locked: the unlock prompt was dismissed, which is not "nothing stored".
            if (lib.item_locked(item)) lookup.status = secret_status::kUserCanceled;
            else if (SecretValue* value = lib.item_secret(item); value == nullptr) {
                lookup.status = secret_status::kInternalComponent;
            } else {
                // The length comes back separately, so zero bytes survive: three bytes with a zero
                // in the middle give a string of size 3.
                gsize length = 0;
                const gchar* bytes = lib.value_get(value, &length);
                // The bytes belong to value, so they are copied before its reference is dropped.
                lookup = {secret_status::kSuccess, std::string(bytes, length)};
                lib.value_unref(value);  // libsecret clears the secret's memory
            }
        }
        // Frees the list cells and drops the reference on each item; an empty list is a null
        // pointer, which GLib accepts here.
        lib.list_free(items, lib.object_unref);
        return lookup;
    }

    // Works in three steps: open the default collection, unlock it if needed, then write the item.
    // A failure in one step returns its status and skips the rest.
    SecretStatus store(std::string_view service, std::string_view account, std::string_view data) override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return secret_status::kNotAvailable;
        DefaultCollection place;
        open_default_collection(lib, place);
        if (place.status != secret_status::kSuccess) return place.status;
        // Unlocked here rather than inside the store, where a dismissed
        // prompt could not be told from a service that went away.
        if (lib.collection_locked(place.collection.object)) {
            // The list only borrows the collection, whose reference stays with place. That is why
            // its cells alone are freed below, while the list of unlocked objects also gives up
            // its references.
            GList* objects = lib.list_append(nullptr, place.collection.object);
            GList* unlocked_objects = nullptr;
            GError* error = nullptr;
            const gint unlocked = lib.unlock(place.service.object, objects, nullptr, &unlocked_objects, &error);
            lib.list_free_cells(objects);
            lib.list_free(unlocked_objects, lib.object_unref);
            if (error != nullptr) return status_of(lib, error);
            // No error and nothing unlocked means that the prompt was dismissed.
            if (unlocked == 0) return secret_status::kUserCanceled;
        }
        const std::string service_text(service), account_text(account);
        // The label is display text and plays no part in matching: service "mail" and account
        // "ann" give "mail (ann)".
        const std::string label = service_text + " (" + account_text + ")";
        // The size is passed explicitly so that binary data is kept whole; a negative length would
        // make libsecret stop at the first zero byte.
        SecretValue* value = lib.value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
        GError* error = nullptr;
        // Replaces the data of an item with the same attributes.
        const gboolean stored = lib.store(
            generic_password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
            service_text.c_str(), "account", account_text.c_str(), nullptr);
        // Dropped before the error check, so both outcomes release it.
        lib.value_unref(value);
        if (error != nullptr) return status_of(lib, error);
        return stored ? secret_status::kSuccess : secret_status::kInternalComponent;
    }

    SecretStatus remove(std::string_view service, std::string_view account) override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return secret_status::kNotAvailable;
        const std::string service_text(service), account_text(account);
        GError* error = nullptr;
        // The attribute pairs end with a null, as in the other variadic calls. FALSE without an
        // error means that nothing was removed.
        const gboolean removed = lib.clear(generic_password_schema(), nullptr, &error, "service",
                                                            service_text.c_str(), "account", account_text.c_str(),
                                                            nullptr);
        if (error != nullptr) return status_of(lib, error);
        return removed ? secret_status::kSuccess : secret_status::kItemNotFound;
    }

    // Stops after opening the collection. Its lock state is not looked at and no unlock is
    // requested, which only store() does.
    SecretStatus default_collection() override {
        const LibSecret& lib = LibSecret::get();
        if (!lib.loaded()) return secret_status::kNotAvailable;
        DefaultCollection place;
        open_default_collection(lib, place);
        return place.status;
    }
};

}  // namespace

// One store, built on the first call and shared by all callers, who get a reference and must not
// delete it.
SecretStore& secret_service_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace quenlatch_platform
