/*
 * Reads the updater's entry of the plug-in configuration into an `UpdaterConfig`. A non-object
 * configuration or a missing or null entry yields an empty configuration without error. Wrong JSON
 * types are refused with a message. Each endpoint must pass `check_endpoint_is_secure`, and the
 * first one that fails refuses the whole configuration.
 */
#include "update/updater_config.hpp"

#include "update/endpoint.hpp"

namespace vh::update {

Result<UpdaterConfig> read_updater_config(const Json& plugins) {
  UpdaterConfig config;
  if (!plugins.is_object()) return config;
  const auto entry = plugins.find("updater");
  if (entry == plugins.end() || entry->is_null()) return config;
  if (!entry->is_object()) return fail("the updater configuration must be an object");

  if (const auto endpoints = entry->find("endpoints"); endpoints != entry->end()) {
    // Any non-array value, including an object, is refused rather than ignored.
    if (!endpoints->is_array()) return fail("the updater `endpoints` must be a list of addresses");
    for (const Json& endpoint : *endpoints) {
      if (!endpoint.is_string()) return fail("the updater `endpoints` must be a list of addresses");
      const std::string text = endpoint.get<std::string>();
      if (auto secure = check_endpoint_is_secure(text); !secure) return secure.failure();
      config.endpoints.push_back(text);
    }
  }
  // A missing `pubkey` leaves the field empty.
  if (const auto pubkey = entry->find("pubkey"); pubkey != entry->end()) {
    if (!pubkey->is_string()) return fail("the updater `pubkey` must be a text");
    config.pubkey = pubkey->get<std::string>();
  }
  return config;
}

}  // namespace vh::update
