/*
 * Binds the page's four update commands to the update functions, each call running whole on a
 * worker thread. The arguments are read into small structs by their field tables, headers through
 * read_headers. check stores a found Update in the calling webview's resource table and answers
 * with its rid. download and download_and_install look that Update up, stream progress messages to
 * the page over a channel, and then either verify and install or store the bytes under a new rid.
 * install looks up both rids. initialize must run first: it keeps the App that context() reads and
 * loads the configuration.
 */
#include "app/updater_plugin.hpp"

#include <optional>
#include <vector>

#include "host/app.hpp"
#include "host/channel.hpp"
#include "host/fatal.hpp"
#include "host/webview.hpp"
#include "update/install.hpp"
#include "update/update_check.hpp"
#include "update/update_download.hpp"
#include "update/updater_config.hpp"

namespace vh {
namespace {

using host::Answer;
using host::App;
using host::Channel;
using host::ChannelArg;
using host::CommandSet;
using host::Context;
using host::field;
using host::invalid_type_message;
using host::Invoke;
using host::Plugin;
using host::read_channel_arg;
using host::ResourceTable;
using host::RunOn;
using host::Webview;
using update::Update;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A list of [name, value] pairs, or an object of names to values.
Result<Headers> read_headers(const Json& value) {
  Headers headers;
  // Object form: names cannot repeat, and every value must itself be a string, or the whole set
  // fails on the first bad value.
  if (value.is_object()) {
    for (const auto& [name, header_value] : value.items()) {
      const auto* text = header_value.get_ptr<const Json::string_t*>();
      if (text == nullptr) return fail(invalid_type_message(header_value, "a string"));
      headers.emplace_back(name, *text);
    }
    return headers;
  }
  // Anything other than an object or a list, such as a string or a number, fails here.
  if (!value.is_array()) return fail(invalid_type_message(value, "a list of name and value pairs"));
  for (const Json& pair : value) {
    // List form keeps every pair, duplicates included: [["A","1"],["A","2"]] gives two headers;
    // ["A"] or ["A",1] fails, naming that pair.
    if (!pair.is_array() || pair.size() != 2 || !pair.front().is_string() ||
        !pair.back().is_string()) {
      return fail(invalid_type_message(pair, "a pair of strings"));
    }
    headers.emplace_back(pair.front().get_ref<const std::string&>(),
                         pair.back().get_ref<const std::string&>());
  }
  return headers;
}

// Every field may be absent; where used, headers default to none and allowDowngrades to false.
struct CheckArgs {
  std::optional<Headers> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  std::optional<bool> allow_downgrades;
  static auto fields() {
    return std::tuple{field("headers", &CheckArgs::headers, read_headers),
                      field("timeout", &CheckArgs::timeout), field("proxy", &CheckArgs::proxy),
                      field("target", &CheckArgs::target),
                      field("allowDowngrades", &CheckArgs::allow_downgrades)};
  }
};

// download_and_install and download.
struct DownloadArgs {
  // The rid that check answered with, naming an Update in the same webview's table.
  std::uint32_t rid = 0;
  ChannelArg on_event;
  std::optional<Headers> headers;
  std::optional<std::uint64_t> timeout;
  static auto fields() {
    return std::tuple{field("rid", &DownloadArgs::rid),
                      field("onEvent", &DownloadArgs::on_event, read_channel_arg),
                      field("headers", &DownloadArgs::headers, read_headers),
                      field("timeout", &DownloadArgs::timeout)};
  }
};

struct InstallArgs {
  std::uint32_t rid = 0;
  // The rid that download answered with, naming the kept bytes.
  std::uint32_t bytes_rid = 0;
  static auto fields() {
    return std::tuple{field("rid", &InstallArgs::rid), field("bytesRid", &InstallArgs::bytes_rid)};
  }
};

// The updater's objects in the calling webview's resource table, with the error the page gets for
// a number that names none of them.
class OwnResources {
 public:
  template <typename T>
  ResourceTable::Rid add(Webview& webview, std::shared_ptr<T> resource) {
    return webview.resources().add(std::move(resource));
  }

  template <typename T>
  Result<std::shared_ptr<T>> get(const std::shared_ptr<Webview>& webview, ResourceTable::Rid rid) {
    // Having no webview and getting nothing back from the table give the same message, with the
    // rid in it.
    if (auto found = webview ? webview->resources().get<T>(rid) : nullptr) return found;
    return fail("resource id " + std::to_string(rid) + " is invalid");
  }
};

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(std::optional<update::InstallEnvironment> environment)
      : environment_(std::move(environment)) {}

  std::string_view name() const override { return "updater"; }

  // A configuration that cannot be read ends the program at start-up, before any command can run.
  void initialize(App& app) override {
    app_ = &app;
    auto config = update::read_updater_config(app.context().config.plugins);
    if (!config) host::fatal_stop("error while running the application", config.error());
    config_ = std::move(config.value());
  }

  // Each runs for as long as its transfer or install takes, so the whole call goes to a worker.
  void register_commands(CommandSet& commands) override {
    commands.add<CheckArgs>("check", RunOn::kWorker,
                            [this](Invoke& call, CheckArgs& args) { return check(call, args); });
    commands.add<DownloadArgs>(
        "download_and_install", RunOn::kWorker,
        [this](Invoke& call, DownloadArgs& args) { return download(call, args, Then::Install); });
    commands.add<DownloadArgs>(
        "download", RunOn::kWorker,
        [this](Invoke& call, DownloadArgs& args) { return download(call, args, Then::Keep); });
    commands.add<InstallArgs>("install", RunOn::kWorker, [this](Invoke& call, InstallArgs& args) {
      return install(call, args);
    });
  }

 private:
  enum class Then { Install, Keep };

  const Context& context() const { return app_->context(); }

  update::InstallEnvironment install_environment() const {
    // Without an injected environment the system's is taken afresh at each install.
    return environment_ ? *environment_ : update::system_install_environment();
  }

  // The call lets go of its webview for the rest of the work, so a page closed meanwhile is seen
  // when the result is to be kept in it.
  static std::weak_ptr<Webview> let_go_of_webview(Invoke& call) {
    // The weak pointer is taken before the reset; reversed, it would point at nothing.
    std::weak_ptr<Webview> webview = call.webview;
    call.webview.reset();
    return webview;
  }

  // The reply of work that answers with a JSON text.
  static Answer reply(Result<std::string> reply) {
    // On success the text is sent as JSON exactly as given, with no further quoting.
    if (!reply) return reply.failure();
    return Answer::json_text(std::move(reply.value()));
  }

  Answer check(Invoke& call, CheckArgs& args) {
    // Bad options fail before the webview is released and before any network request.
    auto options = update::request_options(args.headers.value_or(Headers{}), args.timeout,
                                           std::move(args.proxy));
    if (!options) return options.failure();
    const update::CheckRequest request =
        update::make_check_request(config_, context().package.version, std::move(options.value()),
                                   args.target, args.allow_downgrades.value_or(false));

    const std::weak_ptr<Webview> webview = let_go_of_webview(call);
    auto found = update::check_for_update(request);
    if (!found) return found.failure();
    // No newer version is the JSON null, and nothing is stored.
    if (!found.value()) return Answer::json_text("null");
    // The check may have taken long; if the page closed meanwhile, the found update is dropped and
    // the call fails.
    auto kept = webview.lock();
    if (!kept) return fail("the webview that asked for the update is gone");
    auto update = std::make_shared<Update>(std::move(*found.value()));
    const ResourceTable::Rid rid = resources_.add(*kept, update);
    return Answer::json_text(update::update_info_json(rid, *update));
  }

  // Unlike check, no proxy is taken; the rid is looked up while the call still holds its webview,
  // which is why that lookup comes before let_go_of_webview.
  Answer download(Invoke& call, DownloadArgs& args, Then then) {
    auto options =
        update::request_options(args.headers.value_or(Headers{}), args.timeout, std::nullopt);
    if (!options) return options.failure();
    auto update = resources_.get<Update>(call.webview, args.rid);
    if (!update) return update.failure();

    const std::weak_ptr<Webview> webview = let_go_of_webview(call);
    // The channel holds the webview weakly, so progress to a closed page is simply not delivered.
    const Channel channel(webview, args.on_event.callback_id);
    // A message the page cannot take is dropped; the download goes on.
    auto bytes = update::download_update(
        *update.value(), options.value(),
        [&channel](const std::string& message) { (void)channel.send_json_text(message); });
    if (!bytes) return bytes.failure();
    // Installing needs no webview, so a closed page does not stop it; success answers the JSON
    // null.
    if (then == Then::Install) return reply(verify_and_install(*update.value(), bytes.value()));

    auto kept = webview.lock();
    if (!kept) return fail("the webview that asked for the update is gone");
    auto downloaded = std::make_shared<update::DownloadedUpdate>();
    downloaded->bytes = std::move(bytes.value());
    // The rid of the stored bytes is answered as a bare JSON number.
    return Answer::json_text(std::to_string(resources_.add(*kept, downloaded)));
  }

  Answer install(Invoke& call, InstallArgs& args) {
    // Both lookups happen before the webview is released; the first rid that fails decides the
    // message.
    auto update = resources_.get<Update>(call.webview, args.rid);
    if (!update) return update.failure();
    auto downloaded = resources_.get<update::DownloadedUpdate>(call.webview, args.bytes_rid);
    if (!downloaded) return downloaded.failure();
    call.webview.reset();  // the install keeps nothing in the page
    return reply(verify_and_install(*update.value(), downloaded.value()->bytes));
  }

  Result<std::string> verify_and_install(const Update& update,
                                         const std::vector<std::uint8_t>& bytes) const {
    // The signature is checked against the configured public key, and the package name comes from
    // the application context.
    auto installed = update::verify_and_install_update(
        bytes, update, config_.pubkey, context().package.name, install_environment());
    if (!installed) return installed.failure();
    return std::string("null");
  }

  App* app_ = nullptr;
  std::optional<update::InstallEnvironment> environment_;
  update::UpdaterConfig config_;
  OwnResources resources_;
};

}  // namespace

std::unique_ptr<host::Plugin> make_updater_plugin() {
  // No environment: installs use the system's.
  return std::make_unique<UpdaterPlugin>(std::nullopt);
}

std::unique_ptr<host::Plugin> make_updater_plugin(update::InstallEnvironment environment) {
  return std::make_unique<UpdaterPlugin>(std::move(environment));
}

}  // namespace vh
