#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gobject_ref.hpp"
#include "gtk/script_context_watch.hpp"
#include "host/outgoing_queue.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"

namespace vh::host::gtk {

class GtkApp;

// A WebKitWebView with its own user-content manager, so each call tells which webview made it.
class GtkWebview final : public Webview, public std::enable_shared_from_this<GtkWebview> {
 public:
  GtkWebview(GtkApp& app, std::string label, std::string window_label);
  ~GtkWebview() override;

  // Creates the WebKit view, the bridge and the page scripts. Main thread.
  Status create();
  // Opens the app-relative `page` ("index.html") of the program's own origin.
  void load_page(const std::string& page);
  WebKitWebView* view() const { return view_; }

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  bool is_local_origin() const override;
  void deliver(std::uint32_t callback_id, std::string data_json) override;
  // Runs `answer` (a call's reply) on the main thread after everything delivered before it has
  // gone to the page, so a reply never overtakes the events and channel messages sent ahead.
  void answer_in_order(std::function<void()> answer);
  ResourceTable& resources() override { return resources_; }
  // The page is gone for good: producers waiting for room are released. Main thread.
  void close();

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void forget_page();
  void evaluate(std::string script, std::function<void()> done);
  // Runs `work` on the main thread about one frame from now, while `owner` still lives.
  static void after_a_frame(std::weak_ptr<GtkWebview> owner, std::function<void()> work);

  GtkApp& app_;
  std::string label_;
  std::string window_label_;
  GRef<WebKitUserContentManager> content_manager_;
  WebKitWebView* view_ = nullptr;  // owned by its window once added
  gulong message_handler_id_ = 0;
  ResourceTable resources_;
  // Shared with the calls waiting for their answers, which may outlive this object.
  std::shared_ptr<ScriptContextWatch> context_watch_ = std::make_shared<ScriptContextWatch>();

  // Created in create(), once this object is owned by a shared_ptr its hooks can refer to.
  std::unique_ptr<OutgoingQueue> outgoing_;
};

class GtkHostWindow final : public Window {
 public:
  GtkHostWindow(GtkApp& app, std::string label);
  ~GtkHostWindow() override;

  Status create(const std::string& title, LogicalSize size, std::optional<LogicalSize> min_size,
                const std::string& page);

  const std::string& label() const override { return label_; }
  std::shared_ptr<Webview> webview() override { return webview_; }
  std::shared_ptr<GtkWebview> gtk_webview() const { return webview_; }
  GtkWindow* native() const { return window_; }

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);

  GtkApp& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;  // owned by GTK until destroyed
  gulong destroy_handler_id_ = 0;
  std::shared_ptr<GtkWebview> webview_;
};

}  // namespace vh::host::gtk
