#pragma once
// The webviews of the desktop: one web context serving the carried pages under the "tw"
// scheme, and a page view per window that stays on the application's origin, reports its
// loads and carries the IPC protocol (messages in, replies, events and scripts out).

#include <memory>
#include <set>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/desktop.h"
#include "platform/linux/gtk_main_queue.h"

namespace tw::platform::gtk {

inline constexpr const char* SCHEME = "tw";
inline constexpr const char* ORIGIN_HOST = "localhost";

// Whether `uri` is on tw://localhost.
bool is_own_origin(const char* uri);

// The one web context: the "tw" scheme registered as secure and CORS-enabled, answered from
// `assets` (which must outlive the context). Main thread.
WebKitWebContext* make_web_context(const AssetSource* assets);

// The script that hands a command's answer to the page's bridge.
std::string reply_script(const nlohmann::json& id, const Result<nlohmann::ordered_json>& result);
// The script that hands an event to the page's bridge.
std::string event_script(std::string_view event, std::string_view payload_json);

class PageView {
 public:
  struct Events {
    std::function<void(PageLoadKind kind, const std::string& uri)> on_load;
    std::function<void(std::string cmd, nlohmann::json args, IpcReply reply)> on_call;
  };

  PageView(WebKitWebContext* context, std::shared_ptr<MainQueue> queue, Events events);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // A transparent page background (for a window with an RGBA visual).
  void make_transparent();
  // Starts loading tw://localhost/<page>.
  void load_page(const std::string& page);
  // Lets one navigation to `uri` through although it is of another origin (tests only).
  void load_foreign(const std::string& uri);
  // Main thread. Runs `script` in the page; `done` (optional) gets its value as JSON text.
  void run_script(const std::string& script, std::function<void(Result<std::string>)> done = {});
  // Main thread. Whether the page has told the core it listens to `event` (and has not
  // stopped since, nor loaded anew: a new document starts with no listeners).
  bool listens(std::string_view event) const { return listened_.find(event) != listened_.end(); }

 private:
  struct Weak;  // the view as seen from replies: gone once this page is destroyed
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  bool allows(const char* uri) const;
  // Takes a listen notice at once and posts a call; other messages are ignored.
  void receive(const nlohmann::json& message);
  void post_call(std::string cmd, nlohmann::json args, IpcReply reply);
  void refuse_unreadable(JSCValue* value, const char* why);
  bool take_listen_notice(const nlohmann::json& message);
  IpcReply make_reply(nlohmann::json id);

  std::shared_ptr<MainQueue> queue_;
  Events events_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<Weak> weak_;
  std::string foreign_uri_;
  std::set<std::string, std::less<>> listened_;
};

}  // namespace tw::platform::gtk
