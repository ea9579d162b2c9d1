#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "common/format.h"

namespace tw::update {

namespace {

using nlohmann::json;

Failure bad(std::string_view why) { return fail(format("the update manifest {}", why)); }

Result<PlatformEntry> read_entry(const std::string& name, const json& value) {
  // The key came from outside: quoted and escaped before it goes into a message.
  const std::string quoted = json(name).dump(-1, ' ', false, json::error_handler_t::replace);
  if (!value.is_object()) return bad(format("has a platform {} that is not an object", quoted));
  const auto url = value.find("url");
  if (url == value.end() || !url->is_string())
    return bad(format("has a platform {} without a \"url\" string", quoted));
  const auto signature = value.find("signature");
  if (signature == value.end() || !signature->is_string())
    return bad(format("has a platform {} without a \"signature\" string", quoted));
  return PlatformEntry{url->get<std::string>(), signature->get<std::string>()};
}

Result<Manifest> read_object(const json& doc) {
  if (!doc.is_object()) return bad("is not a JSON object");
  Manifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return bad("has no \"version\" string");
  m.version = version->get<std::string>();

  const auto notes = doc.find("notes");
  if (notes != doc.end() && notes->is_string()) m.notes = notes->get<std::string>();
  else if (notes != doc.end() && !notes->is_null()) return bad("has \"notes\" that are neither a string nor null");

  const auto pub_date = doc.find("pub_date");
  if (pub_date != doc.end() && !pub_date->is_string()) return bad("has a \"pub_date\" that is not a string");
  if (pub_date != doc.end()) m.pub_date = pub_date->get<std::string>();

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return bad("has no \"platforms\" object");
  for (const auto& [name, value] : platforms->items()) {
    auto entry = read_entry(name, value);
    if (!entry) return fail(entry.error());
    m.platforms.emplace(name, std::move(*entry));
  }
  return m;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) {
  try {
    const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return bad("is not valid JSON");
    return read_object(doc);
  } catch (const json::exception&) {
    // Nothing above should throw once parsing has succeeded; a failure text all the same.
    return bad("could not be read");
  }
}

}  // namespace tw::update
