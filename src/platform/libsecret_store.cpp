/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls, finding each by its
 * service and account. Every operation first sets up a time limit whose cancellable it passes to
 * the library, so a keyring that does not answer ends in an error instead of a hang. Failures come
 * back as text, apart from the plain answer that no such item exists. What the library allocates
 * is released here before returning.
 */
#include "platform/libsecret_store.hpp"

// The path search is marked unstable but has not changed since libsecret 0.7.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <condition_variable>
#include <string.h>

#include <mutex>
#include <thread>

namespace orvelle {
namespace {

// Items are found by these two attributes; the schema name keeps them apart from other programs' items.
const SecretSchema* schema() {
  // Static because callers receive its address. The attribute names must stay equal to those
  // passed in the calls below, and changing them or the schema name would leave items already
  // stored unfindable. The entry with a null name ends the list.
  static const SecretSchema s = {
      "com.orvelle.vivero.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// A cancellable that a watchdog cancels once the limit has passed.
class LimitedCall {
 public:
  explicit LimitedCall(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    // Started in the constructor's body, once all members are initialised, since the thread uses
    // the mutex, the condition and the flag at once. The predicate makes it ignore spurious
    // wake-ups and notice a call that ended before it began to wait.
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(lock_);
      if (!cv_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~LimitedCall() {
    {
      // Set under the lock, so the change cannot slip between the watchdog's test of the flag and
      // its going to sleep.
      std::lock_guard lock(lock_);
      done_ = true;
    }
    cv_.notify_one();
    // The watchdog must have ended before the cancellable and the members it uses go away.
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  LimitedCall(const LimitedCall&) = delete;
  LimitedCall& operator=(const LimitedCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  std::string describe(GError* error, std::chrono::milliseconds limit) const {
    // Cancellation is looked at first, so a timeout gets its own message rather than the
    // library's. Whole seconds are shown: a limit of 5000 ms reads "plus de 5 s".
    if (g_cancellable_is_cancelled(cancellable_))
      return "le trousseau ne répond pas (plus de " + std::to_string(limit.count() / 1000) + " s)";
    return error != nullptr && error->message != nullptr ? error->message : "erreur inconnue du trousseau";
  }

 private:
  GCancellable* cancellable_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watchdog_;
};

// Only a label for people reading their keyring: no search here uses it, so its wording can change
// without losing items.
std::string label_of(std::string_view service, std::string_view account) {
  return "OrvelleVivero (" + std::string(service) + ") " + std::string(account);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> LibsecretStore::lookup(std::string_view service,
                                                                              std::string_view account) {
  LimitedCall call(limit_);
  GError* error = nullptr;
  // The library wants NUL-terminated strings, which a string_view does not promise.
  std::string s(service), a(account);
  gchar* secret = secret_password_lookup_sync(schema(), call.cancellable(), &error, "service", s.c_str(), "account",
                                              a.c_str(), nullptr);
  if (error != nullptr) {
    std::string why = call.describe(error, limit_);
    g_error_free(error);
    return std::unexpected(why);
  }
  // No secret and no error means no such item: a success holding an empty optional.
  if (secret == nullptr) return std::optional<std::string>{};
  std::string value(secret);
  secret_password_free(secret);  // wipes the copy
  return std::optional<std::string>(std::move(value));
}

std::expected<bool, std::string> LibsecretStore::contains(std::string_view service, std::string_view account) {
  // One limit covers both the connection to the service and the search.
  LimitedCall call(limit_);
  GError* error = nullptr;
  SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable(), &error);
  if (secret_service == nullptr) {
    std::string why = call.describe(error, limit_);
    if (error != nullptr) g_error_free(error);
    return std::unexpected(why);
  }
  std::string s(service), a(account);
  GHashTable* attributes = secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
  // Paths only: locked items are listed too, and nothing is unlocked or loaded.
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  gboolean ok = secret_service_search_for_dbus_paths_sync(secret_service, schema(), attributes, call.cancellable(),
                                                          &unlocked, &locked, &error);
  // Both lists end with a null entry, so a null first entry means an empty list. This has to be
  // read before the lists are freed.
  bool any = (unlocked != nullptr && unlocked[0] != nullptr) || (locked != nullptr && locked[0] != nullptr);
  g_strfreev(unlocked);
  g_strfreev(locked);
  g_hash_table_unref(attributes);
  g_object_unref(secret_service);
  if (!ok || error != nullptr) {
    std::string why = call.describe(error, limit_);
    if (error != nullptr) g_error_free(error);
    return std::unexpected(why);
  }
  return any;
}

std::expected<void, std::string> LibsecretStore::store(std::string_view service, std::string_view account,
                                                       std::string_view secret) {
  LimitedCall call(limit_);
  GError* error = nullptr;
  std::string s(service), a(account), value(secret), label = label_of(service, account);
  // An item already stored under the same attributes is updated rather than duplicated.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                           call.cancellable(), &error, "service", s.c_str(), "account", a.c_str(),
                                           nullptr);
  // Done before the result is examined, so the failure path wipes it too; unlike memset,
  // explicit_bzero is not optimised away.
  explicit_bzero(value.data(), value.size());  // the secret's own copy does not outlive the call
  if (!ok || error != nullptr) {
    std::string why = call.describe(error, limit_);
    if (error != nullptr) g_error_free(error);
    return std::unexpected(why);
  }
  return {};
}

std::expected<void, std::string> LibsecretStore::remove(std::string_view service, std::string_view account) {
  LimitedCall call(limit_);
  GError* error = nullptr;
  std::string s(service), a(account);
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), call.cancellable(), &error, "service", s.c_str(), "account", a.c_str(),
                             nullptr);
  // Only the error decides, whereas store also takes FALSE as a failure: removing the same item
  // twice succeeds both times.
  if (error != nullptr) {
    std::string why = call.describe(error, limit_);
    g_error_free(error);
    return std::unexpected(why);
  }
  return {};
}

}  // namespace orvelle
