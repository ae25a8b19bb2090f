#include "gtk/gtk_webview.hpp"

#include <cmath>

#include "gtk/bridge_script.hpp"
#include "gtk/first_call_mark.hpp"
#include "gtk/gtk_app.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/own_origin.hpp"
#include "host/assets.hpp"
#include "host/ipc_protocol.hpp"
#include "host/json_text.hpp"

namespace vh::host::gtk {
namespace {

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

// One page call's WebKit reply, kept until the call is answered. Main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, WebKitWebView* view, JSCContext* context,
               std::shared_ptr<ScriptContextWatch> watch)
      : reply_(webkit_script_message_reply_ref(reply)),
        view_(GRef<WebKitWebView>::share(view)),
        context_(GRef<JSCContext>::share(context)),
        watch_(std::move(watch)) {
    require_main_thread(kReplyKind, "taken");
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    require_main_thread(kReplyKind, "released");
    // Unanswered, WebKit answers undefined itself.
    webkit_script_message_reply_unref(reply_);
  }

  // Answers in the message's own context while WebKit surely still keeps it; otherwise first asks
  // WebKit for a script's result, which it makes in the context it uses now, and answers in that.
  static void answer(std::shared_ptr<PendingReply> self, std::string envelope) {
    require_main_thread(kReplyKind, "used");
    if (self->watch_->current(self->context_.get())) {
      self->answer_in(self->context_.get(), envelope);
      return;
    }
    struct Waiting {
      std::shared_ptr<PendingReply> pending;
      std::string envelope;
    };
    WebKitWebView* view = self->view_.get();
    auto waiting = std::make_unique<Waiting>(Waiting{std::move(self), std::move(envelope)});
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) g_error_free(error);
          // No page to run a script in is no page to answer either.
          if (!value) return;
          JSCContext* now = jsc_value_get_context(value);
          waiting->pending->watch_->seen(now);
          waiting->pending->answer_in(now, waiting->envelope);
          g_object_unref(value);
        },
        waiting.release());
  }

 private:
  static constexpr char kReplyKind[] = "WebKitScriptMessageReply";

  void answer_in(JSCContext* context, const std::string& envelope) const {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply_;
  GRef<WebKitWebView> view_;
  GRef<JSCContext> context_;
  std::shared_ptr<ScriptContextWatch> watch_;
};

// Hands a call's answer to the page, in line behind what its webview delivered before.
class ScriptReplySink final : public ReplySink {
 public:
  ScriptReplySink(GtkApp& app, std::weak_ptr<GtkWebview> webview,
                  std::shared_ptr<PendingReply> pending)
      : app_(app), webview_(std::move(webview)), pending_(std::move(pending)) {}

  ~ScriptReplySink() override {
    if (pending_ && !on_main_thread()) app_.post_to_main([pending = std::move(pending_)] {});
  }

  void send(std::string envelope) override {
    if (!pending_) return;
    auto answer = [pending = std::move(pending_), envelope = std::move(envelope)]() mutable {
      PendingReply::answer(std::move(pending), std::move(envelope));
    };
    if (auto webview = webview_.lock()) {
      webview->answer_in_order(std::move(answer));
    } else {
      app_.post_to_main(std::move(answer));
    }
  }

 private:
  GtkApp& app_;
  std::weak_ptr<GtkWebview> webview_;
  std::shared_ptr<PendingReply> pending_;
};

}  // namespace

GtkWebview::GtkWebview(GtkApp& app, std::string label, std::string window_label)
    : app_(app), label_(std::move(label)), window_label_(std::move(window_label)) {}

GtkWebview::~GtkWebview() {
  if (content_manager_ && message_handler_id_) {
    g_signal_handler_disconnect(content_manager_.get(), message_handler_id_);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
}

Status GtkWebview::create() {
  OutgoingQueue::Hooks hooks;
  hooks.wake = [this, weak = weak_from_this()] {
    app_.post_to_main([weak] {
      if (auto self = weak.lock()) self->outgoing_->turn();
    });
  };
  hooks.evaluate = [this](std::string script, std::function<void()> done) {
    evaluate(std::move(script), std::move(done));
  };
  hooks.may_wait = [] { return !on_main_thread(); };
  hooks.after_a_frame = [weak = weak_from_this()](std::function<void()> work) {
    after_a_frame(weak, std::move(work));
  };
  outgoing_ = std::make_unique<OutgoingQueue>(std::move(hooks));

  content_manager_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string signal =
      std::string("script-message-with-reply-received::") + ipc::kMessageHandler;
  message_handler_id_ =
      g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_manager_.get(), ipc::kMessageHandler, nullptr)) {
    return fail("the page's message handler could not be registered");
  }
  // The bridge first, then each plug-in's script, each on its own so one failing spares the rest.
  std::vector<std::string> scripts{bridge_script()};
  for (auto& script : app_.router().page_scripts()) scripts.push_back(std::move(script));
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    webkit_user_script_unref(script);
  }

  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              app_.web_context(), "user-content-manager",
                                              content_manager_.get(), "is-controlled-by-automation",
                                              app_.automation() ? TRUE : FALSE, nullptr));
  if (!widget) return fail("the webview could not be created");
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  return {};
}

void GtkWebview::load_page(const std::string& page) {
  const std::string uri = std::string(ipc::kOrigin) + "/" + page;
  // The first document goes to the view with its address, as the scheme would serve it: fetched
  // through the scheme, it held the page's first commit back, the longest step of start-up
  // after WebKit's own. Its entry script and style sheet go in it too: fetched, they came piece
  // by piece through this main loop while it drew the window, and the page's first call waited
  // for them. Any other file and any later load still go through the scheme.
  const auto& assets = app_.context().assets;
  if (auto document = assets ? resolve_window_page(*assets, page) : std::nullopt) {
    auto owned = std::make_unique<std::string>(inline_entry_files(*assets, document->bytes));
    const std::string* text = owned.get();
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
        owned.release());
    webkit_web_view_load_bytes(view_, bytes, "text/html", nullptr, uri.c_str());
    g_bytes_unref(bytes);
    return;
  }
  webkit_web_view_load_uri(view_, uri.c_str());
}

bool GtkWebview::is_local_origin() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && is_own_origin(uri);
}

void GtkWebview::deliver(std::uint32_t callback_id, std::string data_json) {
  outgoing_->deliver(callback_id, data_json);
}

void GtkWebview::answer_in_order(std::function<void()> answer) {
  outgoing_->answer_in_order(std::move(answer));
}

void GtkWebview::close() {
  if (outgoing_) outgoing_->close();
}

void GtkWebview::evaluate(std::string script, std::function<void()> done) {
  if (!view_) {
    app_.post_to_main(std::move(done));
    return;
  }
  struct Pending {
    std::weak_ptr<GtkWebview> owner;
    std::function<void()> done;
  };
  auto pending = std::make_unique<Pending>(Pending{weak_from_this(), std::move(done)});
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) g_error_free(error);
        // The queue lives as long as its webview.
        auto owner = pending->owner.lock();
        // WebKit made the result in its script context: that one is in use now.
        if (owner && value) owner->context_watch_->seen(jsc_value_get_context(value));
        if (value) g_object_unref(value);
        if (owner) pending->done();
      },
      pending.release());
}

void GtkWebview::after_a_frame(std::weak_ptr<GtkWebview> owner, std::function<void()> work) {
  // One frame of a 60 Hz display.
  constexpr guint kFrameMs = 16;
  struct Pending {
    std::weak_ptr<GtkWebview> owner;
    std::function<void()> work;
  };
  auto pending = std::make_unique<Pending>(Pending{std::move(owner), std::move(work)});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFrameMs,
      [](gpointer data) -> gboolean {
        auto* waiting = static_cast<Pending*>(data);
        // The queue lives as long as its webview.
        if (auto alive = waiting->owner.lock()) waiting->work();
        return G_SOURCE_REMOVE;
      },
      pending.release(),
      [](gpointer data) { std::unique_ptr<Pending> owned(static_cast<Pending*>(data)); });
}

void GtkWebview::forget_page() {
  // What was on its way to the old page goes; replies still go out, to whoever is listening.
  outgoing_->forget_page();
  app_.events().forget_webview(this);
}

gboolean GtkWebview::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  mark_page_call();
  auto* self = static_cast<GtkWebview*>(data);
  JSCContext* context = jsc_value_get_context(value);
  self->context_watch_->seen(context);
  Responder responder(std::make_shared<ScriptReplySink>(
      self->app_, self->weak_from_this(),
      std::make_shared<PendingReply>(reply, self->view_, context, self->context_watch_)));
  if (!jsc_value_is_string(value)) {
    responder.reject("invalid call message: not a text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  self->app_.router().route(message, self->shared_from_this(), std::move(responder));
  return TRUE;
}

gboolean GtkWebview::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // The window shows the program's own page only: another page would get the bridge too.
  if (uri && (is_own_origin(uri) || std::string_view(uri) == "about:blank")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebview::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Callback ids and listeners belong to the page that registered them.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWebview*>(data)->forget_page();
}

GtkHostWindow::GtkHostWindow(GtkApp& app, std::string label)
    : app_(app), label_(std::move(label)) {}

GtkHostWindow::~GtkHostWindow() {
  if (window_) {
    g_signal_handler_disconnect(window_, destroy_handler_id_);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

Status GtkHostWindow::create(const std::string& title, LogicalSize size,
                             std::optional<LogicalSize> min_size, const std::string& page) {
  webview_ = std::make_shared<GtkWebview>(app_, label_, label_);
  Status made = webview_->create();
  if (!made) return made;

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, title.c_str());
  // The role carries the label, by which the window commands and dialogs find this window.
  gtk_window_set_role(window_, label_.c_str());
  // GTK sizes are logical pixels, and without a header bar the default size is the content's.
  gtk_window_set_default_size(window_, static_cast<gint>(std::lround(size.width)),
                              static_cast<gint>(std::lround(size.height)));
  if (min_size) {
    // Declared to the window manager as the window's minimum: the user cannot shrink the
    // window below the size its page is laid out for.
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(std::lround(min_size->width));
    hints.min_height = static_cast<gint>(std::lround(min_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  const WindowIcon& icon = app_.context().default_window_icon;
  if (icon.rgba && icon.width > 0 && icon.height > 0) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_->view()));
  destroy_handler_id_ = g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (app_.automation()) {
    // A driver ending its session closes the browsing context: that is this window.
    g_signal_connect_swapped(webview_->view(), "close", G_CALLBACK(gtk_widget_destroy), window_);
  }
  webview_->load_page(page);
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

void GtkHostWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkHostWindow*>(data);
  self->window_ = nullptr;
  self->webview_->close();
  // Last: this may drop the application's reference to the window.
  self->app_.window_closed(self->label_);
}

}  // namespace vh::host::gtk
