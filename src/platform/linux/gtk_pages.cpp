#include "platform/linux/gtk_pages.h"

#include <signal.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <string_view>

#include "common/diag.h"

namespace tw::platform::gtk {
namespace {

constexpr const char* HANDLER = "tw";
constexpr const char* BRIDGE = "window.__TW_IPC__ && window.__TW_IPC__.";
// The handler's sender frame is not known here, so the bridge is given to the top frame
// only: in every other frame the handlers are taken away (the getter on the prototype
// too) before any script of its own runs.
constexpr const char* TOP_FRAME_ONLY =
    "if (window !== window.top) for (const o of [Object.getPrototypeOf(window.webkit), window.webkit])"
    " Object.defineProperty(o, 'messageHandlers', {value: undefined});";

// JavaScriptCore catches the crash signals, for the faults of its own generated code, from
// the first virtual machine of a process on, and WebKit makes one in this process when it
// first reads a value a page sent (a message, a script's result). A crash anywhere else,
// or a crash signal sent to us, would then no longer end the process: the actions the
// process had before the first page are put back right after each such read.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction crash_actions[std::size(CRASH_SIGNALS)];

void save_crash_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) ::sigaction(CRASH_SIGNALS[i], nullptr, &crash_actions[i]);
  });
}

void keep_crash_signals() {
  for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
    struct sigaction now{};
    ::sigaction(CRASH_SIGNALS[i], nullptr, &now);
    if (now.sa_handler != crash_actions[i].sa_handler) ::sigaction(CRASH_SIGNALS[i], &crash_actions[i], nullptr);
  }
}

// Text that may hold invalid UTF-8 (a failure text from outside) must not throw here.
std::string to_json_text(const auto& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void evaluate(WebKitWebView* view, const std::string& script, std::function<void(Result<std::string>)> done) {
  if (!done) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  auto* held = new std::function<void(Result<std::string>)>(std::move(done));
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(Result<std::string>)>> cb(static_cast<std::function<void(Result<std::string>)>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    keep_crash_signals();
    if (!value) {
      std::string text = error ? error->message : "script failed";
      g_clear_error(&error);
      (*cb)(Failure(text));
      return;
    }
    char* json = jsc_value_to_json(value, 0);
    (*cb)(std::string(json ? json : "null"));
    g_free(json);
    g_object_unref(value);
  };
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, finished, held);
}

// A web link the page opens in a new window goes to the user's browser; anything else
// (files, other programs' schemes, our own pages) stays closed.
void open_in_browser(WebKitWebView* view, const char* uri) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  if (!scheme || (std::string_view(scheme) != "https" && std::string_view(scheme) != "http")) return;
  // Through GIO with the display's launch context rather than gtk_show_uri_on_window, which
  // leaks the parent window's handle text on every call.
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view)));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch), &error)) {
    diag(std::string("cannot open ") + uri + " in the browser: " + (error ? error->message : "no handler"));
    g_clear_error(&error);
  }
  g_object_unref(launch);
}

// The page's confirm() as a dialog of ours; the page waits until it is answered or gone.
struct PendingConfirm {
  WebKitScriptDialog* dialog;
  void answer(bool confirmed) {
    if (!dialog) return;
    webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    dialog = nullptr;
  }
};

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Tavlo Vadader");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  auto* pending = new PendingConfirm{webkit_script_dialog_ref(dialog)};
  auto respond = +[](GtkDialog* box, gint response, gpointer data) {
    static_cast<PendingConfirm*>(data)->answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(box));
  };
  // A dialog destroyed unanswered (its window went first) answers "no".
  auto forget = +[](gpointer data, GClosure*) {
    auto* p = static_cast<PendingConfirm*>(data);
    p->answer(false);
    delete p;
  };
  g_signal_connect_data(box, "response", G_CALLBACK(respond), pending, forget, GConnectFlags(0));
  gtk_widget_show(box);
  return TRUE;
}

// Tells the page's bridge that the core now sends it the events its notice `id` named.
std::string listening_script(const nlohmann::json& id) { return std::string(BRIDGE) + "listening(" + to_json_text(id) + ")"; }

}  // namespace

std::string reply_script(const nlohmann::json& id, const Result<nlohmann::ordered_json>& result) {
  std::string value = result ? to_json_text(*result) : to_json_text(nlohmann::json(result.error()));
  return std::string(BRIDGE) + "reply(" + to_json_text(id) + ", " + (result ? "true" : "false") + ", " + value + ")";
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string payload = payload_json.empty() ? "null" : std::string(payload_json);
  return std::string(BRIDGE) + "event(" + to_json_text(nlohmann::json(std::string(event))) + ", " + payload + ")";
}

struct PageView::Weak {
  GWeakRef ref;
  explicit Weak(GObject* object) { g_weak_ref_init(&ref, object); }
  ~Weak() { g_weak_ref_clear(&ref); }
};

PageView::PageView(WebKitWebContext* context, std::shared_ptr<MainQueue> queue, Events events)
    : queue_(std::move(queue)), events_(std::move(events)) {
  save_crash_signals();
  content_ = webkit_user_content_manager_new();
  // Connected before the name is registered, so no message slips by.
  g_signal_connect(content_, "script-message-received::tw", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, HANDLER);
  WebKitUserScript* top_only = webkit_user_script_new(TOP_FRAME_ONLY, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, top_only);
  webkit_user_script_unref(top_only);
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
  g_object_ref_sink(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_gone), this);
  weak_ = std::make_shared<Weak>(G_OBJECT(view_));
}

PageView::~PageView() {
  g_weak_ref_set(&weak_->ref, nullptr);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, HANDLER);
  g_object_unref(view_);
  g_object_unref(content_);
}

void PageView::make_transparent() {
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

void PageView::load_page(const std::string& page) {
  std::string uri = std::string(SCHEME) + "://" + ORIGIN_HOST + "/" + page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::load_foreign(const std::string& uri) {
  foreign_uri_ = uri;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::run_script(const std::string& script, std::function<void(Result<std::string>)> done) {
  evaluate(view_, script, std::move(done));
}

bool PageView::allows(const char* uri) const {
  return is_own_origin(uri) || (uri && !foreign_uri_.empty() && foreign_uri_ == uri);
}

gboolean PageView::on_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    open_in_browser(view, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (static_cast<PageView*>(data)->allows(uri)) return FALSE;
  }
  // Other origins and new windows: the pages never leave the application.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  // The listeners belonged to the document that is gone; the new one tells its own.
  if (event == WEBKIT_LOAD_COMMITTED) self->listened_.clear();
  if (!self->events_.on_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED) self->events_.on_load(PageLoadKind::Started, uri ? uri : "");
  if (event == WEBKIT_LOAD_FINISHED) self->events_.on_load(PageLoadKind::Finished, uri ? uri : "");
}

// A page whose web process died stays blank until reloaded; it gets a fresh process.
void PageView::on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  diag(std::string("the web process of ") + (uri ? uri : "a page") +
       (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? " exceeded its memory limit" : " ended") + "; reloading");
  webkit_web_view_reload(view);
}

void PageView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  keep_crash_signals();
  // The origin comes from the view itself, never from anything the page sends.
  if (!is_own_origin(webkit_web_view_get_uri(self->view_))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_json(value, 0);
  if (!text) {
    self->refuse_unreadable(value, "it cannot be written as JSON");
    return;
  }
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (message.is_discarded()) {
    self->refuse_unreadable(value, "it is not valid JSON");
    return;
  }
  self->receive(message);
}

// A call whose message cannot be read (a lone surrogate, which our JSON reader refuses, or
// a value that cannot be written as JSON) still settles: its id is read straight from the
// page's value.
void PageView::refuse_unreadable(JSCValue* value, const char* why) {
  if (!jsc_value_is_object(value)) return;
  JSCValue* id = jsc_value_object_get_property(value, "id");
  const bool whole = jsc_value_is_number(id) && jsc_value_to_double(id) == double(jsc_value_to_int32(id));
  const auto number = jsc_value_to_int32(id);
  g_object_unref(id);
  if (!whole) return;
  make_reply(nlohmann::json(number))(Failure(std::string("cannot read the call: ") + why));
}

void PageView::receive(const nlohmann::json& message) {
  if (!message.is_object() || take_listen_notice(message)) return;
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_integer() || cmd == message.end() || !cmd->is_string()) return;
  auto args = message.find("args");
  nlohmann::json call_args = args == message.end() ? nlohmann::json::object() : *args;
  post_call(cmd->get<std::string>(), std::move(call_args), make_reply(*id));
}

// The handler runs from the main-thread queue, in the order the calls came, never inside
// WebKit's callback: a slow handler (or one that runs a nested loop) would run there
// re-entrantly.
void PageView::post_call(std::string cmd, nlohmann::json args, IpcReply reply) {
  if (!events_.on_call) return;
  auto job = [this, weak = weak_, cmd = std::move(cmd), args = std::move(args), reply = std::move(reply)]() mutable {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&weak->ref));
    if (!view) return;  // the page has gone, and its calls with it
    g_object_unref(view);
    events_.on_call(std::move(cmd), std::move(args), std::move(reply));
  };
  (void)queue_->post(std::move(job));
}

// {listen: name, id} and {unlisten: name}: the page starts or stops listening to an event
// name. A listen notice is answered in order with the events, so once the page has the
// answer every later event of that name reaches it. Whether `message` was such a notice.
bool PageView::take_listen_notice(const nlohmann::json& message) {
  if (auto name = message.find("unlisten"); name != message.end() && name->is_string()) {
    if (auto at = listened_.find(name->get_ref<const std::string&>()); at != listened_.end()) listened_.erase(at);
    return true;
  }
  auto name = message.find("listen");
  if (name == message.end() || !name->is_string()) return false;
  listened_.insert(name->get<std::string>());
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer())
    evaluate(view_, listening_script(*id), {});
  return true;
}

IpcReply PageView::make_reply(nlohmann::json id) {
  auto once = std::make_shared<std::atomic<bool>>(false);
  return [weak = weak_, queue = queue_, id = std::move(id), once](Result<nlohmann::ordered_json> result) {
    if (once->exchange(true)) return;
    auto job = [weak, script = reply_script(id, result)] {
      auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&weak->ref));
      if (!view) return;  // the page has gone: the answer is dropped
      evaluate(view, script, {});
      g_object_unref(view);
    };
    if (queue->on_main()) {
      job();
    } else {
      (void)queue->post(std::move(job));
    }
  };
}

}  // namespace tw::platform::gtk
