// The Secret Service over libsecret's asynchronous calls, run on a private
// main context until the call ends or its deadline passes.
//   --- Connection ---        the shared session bus, kept with exit-on-close off
//   --- Running one call ---  deadline, cancel, abandoning a call that ignores the cancel
//   --- Calls ---             store, look up, clear
#include "platform/secret_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A cancelled call normally ends at once; one that does not gets this much
// longer and is then left to finish on its own, so no caller waits past it.
constexpr std::chrono::milliseconds kCancelGrace{250};

constexpr const char* kStatusTexts[] = {
    "done",
    "nothing stored",
    "no Secret Service on the session bus",
    "no answer within the time limit",
    "refused by the Secret Service",
};
static_assert(std::size(kStatusTexts) == size_t(SecretStatus::Refused) + 1, "one text per status");

// Calls come from the settings writer and from start-up; one at a time, since
// they share the context and the connection.
std::mutex callLock;
GMainContext* context = nullptr;

// --- Connection ---

// The process's session-bus connection, which libsecret shares. Kept so that
// exit-on-close stays off on it: a bus that goes away must not end the
// program.
GDBusConnection* sessionBus = nullptr;

std::atomic<bool> busHidden{false};

// True when GIO would find a session bus without autolaunching one.
bool sessionBusReachable() {
  if (busHidden.load()) return false;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

SecretStatus statusOfError(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return SecretStatus::NoAnswer;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return SecretStatus::NoService;
  if (error->domain != G_DBUS_ERROR) return SecretStatus::Refused;
  switch (error->code) {
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
      return SecretStatus::NoAnswer;
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
      return SecretStatus::NoService;
    default:
      break;
  }
  // The bus could not start an activatable service: there is none to ask.
  if (error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && error->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY)
    return SecretStatus::NoService;
  return SecretStatus::Refused;
}

SecretResult resultOfError(GError*& error) {
  SecretResult result{statusOfError(error), error->message ? error->message : ""};
  g_clear_error(&error);
  return result;
}

// --- Running one call ---

// One asynchronous call's state. It lives on the heap: a call abandoned at
// its deadline still completes later (during a later call's iterations) and
// then frees itself.
struct Call {
  enum Kind { Bus, Store, Lookup, Clear };
  Kind kind;
  bool done = false;
  bool abandoned = false;
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;  // Bus: the connection
  SecretValue* value = nullptr;    // Lookup: the secret found
  SecretSchema* schema = nullptr;
  GHashTable* attributes = nullptr;

  explicit Call(Kind k) : kind(k) {}
  ~Call() {
    if (error) g_error_free(error);
    if (bus) g_object_unref(bus);
    if (value) secret_value_unref(value);
    if (attributes) g_hash_table_unref(attributes);
    if (schema) secret_schema_unref(schema);
  }
};

void onFinished(GObject*, GAsyncResult* result, gpointer data) {
  Call* call = static_cast<Call*>(data);
  switch (call->kind) {
    case Call::Bus: call->bus = g_bus_get_finish(result, &call->error); break;
    case Call::Store: secret_password_store_finish(result, &call->error); break;
    case Call::Lookup: call->value = secret_password_lookup_binary_finish(result, &call->error); break;
    case Call::Clear: secret_password_clear_finish(result, &call->error); break;
  }
  if (call->abandoned) {
    delete call;
    return;
  }
  call->done = true;
}

gboolean onDeadline(gpointer data) {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

gboolean onGraceOver(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

GSource* addTimer(Clock::time_point when, GSourceFunc fn, gpointer data) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  GSource* source = g_timeout_source_new(guint(left > 0 ? left : 0));
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, context);
  return source;
}

void dropTimer(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}

// Iterates the context until call ends; the cancellable fires at deadline.
// Null when the call had to be abandoned (it then frees itself later);
// otherwise the caller owns the call.
Call* runUntilDone(Call* call, GCancellable* cancel, Clock::time_point deadline) {
  GSource* deadlineTimer = addTimer(deadline, onDeadline, cancel);
  bool graceOver = false;
  GSource* graceTimer = addTimer(deadline + kCancelGrace, onGraceOver, &graceOver);
  while (!call->done && !graceOver) g_main_context_iteration(context, TRUE);
  dropTimer(deadlineTimer);
  dropTimer(graceTimer);
  if (call->done) return call;
  call->abandoned = true;
  return nullptr;
}

// The session bus, connected on first use. GIO hands out one connection per
// process and keeps it while anything uses it, so a bus that closed cannot be
// replaced within the process: from then on there is no Secret Service.
SecretResult ensureBus(GCancellable* cancel, Clock::time_point deadline) {
  if (sessionBus && !g_dbus_connection_is_closed(sessionBus)) return {SecretStatus::Done, {}};
  if (sessionBus) {
    // Drop libsecret's service and ours, and let what is pending let go of
    // the connection: GIO then connects afresh when nothing else holds it.
    g_object_unref(sessionBus);
    sessionBus = nullptr;
    secret_service_disconnect();
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
  Call* call = new Call(Call::Bus);
  g_bus_get(G_BUS_TYPE_SESSION, cancel, onFinished, call);
  if (!(call = runUntilDone(call, cancel, deadline))) return {SecretStatus::NoAnswer, {}};
  if (call->error) {
    SecretResult result = resultOfError(call->error);
    delete call;
    // A bus that cannot be reached holds no Secret Service.
    if (result.status != SecretStatus::NoAnswer) result.status = SecretStatus::NoService;
    return result;
  }
  if (g_dbus_connection_is_closed(call->bus)) {
    delete call;
    return {SecretStatus::NoService, "the session bus closed"};
  }
  sessionBus = call->bus;
  call->bus = nullptr;
  delete call;
  g_dbus_connection_set_exit_on_close(sessionBus, FALSE);
  return {SecretStatus::Done, {}};
}

SecretSchema* schemaFor(const SecretSlot& slot) {
  return secret_schema_new(slot.schema.c_str(), SECRET_SCHEMA_NONE, slot.attribute.c_str(),
                           SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
}

GHashTable* attributesFor(const SecretSlot& slot) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup(slot.attribute.c_str()), g_strdup(slot.value.c_str()));
  return attributes;
}

// Runs one libsecret call: the connection first, then start(call, cancel)
// within the same deadline. out receives the secret of a lookup.
template <typename Start>
SecretResult runSecretCall(Call::Kind kind, const SecretSlot& slot, std::chrono::milliseconds limit, Start start,
                           std::string* out = nullptr) {
  std::lock_guard<std::mutex> hold(callLock);
  if (!sessionBusReachable()) return {SecretStatus::NoService, {}};
  if (!context) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  const Clock::time_point deadline = Clock::now() + limit;
  GCancellable* cancel = g_cancellable_new();

  SecretResult result = ensureBus(cancel, deadline);
  if (result.status == SecretStatus::Done) {
    Call* call = new Call(kind);
    call->schema = schemaFor(slot);
    call->attributes = attributesFor(slot);
    start(call, cancel);
    if (!(call = runUntilDone(call, cancel, deadline))) {
      result = {SecretStatus::NoAnswer, {}};
    } else {
      if (call->error) {
        result = resultOfError(call->error);
      } else if (kind == Call::Lookup && !call->value) {
        result = {SecretStatus::Missing, {}};
      } else if (kind == Call::Lookup) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(call->value, &length);
        out->assign(bytes, length);
      }
      delete call;
    }
  }

  g_object_unref(cancel);
  g_main_context_pop_thread_default(context);
  return result;
}

}  // namespace

bool SecretServiceAnswered(SecretStatus status) {
  return status == SecretStatus::Done || status == SecretStatus::Missing || status == SecretStatus::Refused;
}

bool SetSecretBusHidden(bool hidden) { return busHidden.exchange(hidden); }

std::string SecretResultText(const SecretResult& result) {
  if (!result.detail.empty()) return result.detail;
  return kStatusTexts[size_t(result.status)];
}

// --- Calls ---

SecretResult SecretStore(const SecretSlot& slot, std::string_view label, std::string_view secret,
                         std::chrono::milliseconds limit) {
  const std::string labelText(label);
  SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
  SecretResult result = runSecretCall(Call::Store, slot, limit, [&](Call* call, GCancellable* cancel) {
    secret_password_storev_binary(call->schema, call->attributes, SECRET_COLLECTION_DEFAULT, labelText.c_str(),
                                  value, cancel, onFinished, call);
  });
  secret_value_unref(value);
  return result;
}

SecretResult SecretLookup(const SecretSlot& slot, std::string& out, std::chrono::milliseconds limit) {
  return runSecretCall(
      Call::Lookup, slot, limit,
      [](Call* call, GCancellable* cancel) {
        secret_password_lookupv(call->schema, call->attributes, cancel, onFinished, call);
      },
      &out);
}

SecretResult SecretClear(const SecretSlot& slot, std::chrono::milliseconds limit) {
  return runSecretCall(Call::Clear, slot, limit, [](Call* call, GCancellable* cancel) {
    secret_password_clearv(call->schema, call->attributes, cancel, onFinished, call);
  });
}

}  // namespace platform
