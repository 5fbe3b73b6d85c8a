/*
 * Turns the text of the game's JSON documents into typed records, or into a message saying what is
 * wrong. Each public decoder parses strictly, then gives the document to a reader; readers call
 * one another down the tree through the member helpers, list_of and map_of, and the first error
 * travels back up, so no partial record comes out. Keys that no reader asks for are ignored, but a
 * wrong type under a known key refuses the whole document. The is_map rule tells the parser which
 * objects have names that are data rather than fixed keys.
 */
#include "install/mojang_formats.hpp"

#include <limits>

#include "core/json_record.hpp"

namespace orvelle {
namespace {

using J = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

// Names the JSON type for messages; signed and unsigned integers both reach the default case.
std::string_view type_name(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return "a boolean";
    case J::value_t::string: return "a string";
    case J::value_t::array: return "a sequence";
    case J::value_t::object: return "a map";
    case J::value_t::number_float: return "a floating point number";
    default: return "an integer";
  }
}

// A number where text is wanted gives "invalid type: an integer, expected a string".
std::string mismatch(std::string_view wanted, const J& got) {
  return "invalid type: " + std::string(type_name(got)) + ", expected " + std::string(wanted);
}

// Added once per level on the way up, so the innermost key is named first: an asset index without
// its id gives "missing field `id` for field `assetIndex`".
std::string in_field(std::string error, std::string_view key) { return error + " for field `" + std::string(key) + "`"; }

Read<std::string> as_text(const J& v) {
  if (!v.is_string()) return std::unexpected(mismatch("a string", v));
  return v.get<std::string>();
}

Read<bool> as_flag(const J& v) {
  if (!v.is_boolean()) return std::unexpected(mismatch("a boolean", v));
  return v.get<bool>();
}

// The parser's number class decides: 5 is unsigned and accepted, -5 is an integer with an invalid
// value, and 5.0 is a floating point number and so an invalid type. No conversion is attempted.
Read<std::uint64_t> as_size(const J& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u64");
  return std::unexpected(mismatch("u64", v));
}

// A member by presence class: required (absent or null refused), optional (absent or
// null: none), defaulted (absent: the empty value; null refused).
template <class T, class F>
Read<T> required_member(const J& object, std::string_view key, F read) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  auto v = read(*it);
  if (!v) return std::unexpected(in_field(v.error(), key));
  return std::move(*v);
}

template <class T, class F>
Read<std::optional<T>> optional_member(const J& object, std::string_view key, F read) {
  auto it = object.find(key);
  // Null has to be caught before `read`, which would report it as a wrong type.
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto v = read(*it);
  if (!v) return std::unexpected(in_field(v.error(), key));
  return std::optional<T>(std::move(*v));
}

template <class T, class F>
Read<T> defaulted_member(const J& object, std::string_view key, F read) {
  auto it = object.find(key);
  // T{} is empty text, 0, false, an empty list or none, so the caller cannot tell an absent member
  // from one that holds that value.
  if (it == object.end()) return T{};
  auto v = read(*it);
  if (!v) return std::unexpected(in_field(v.error(), key));
  return std::move(*v);
}

// Keeps the document's order. One bad element refuses the whole list, and its message does not
// give the position.
template <class T, class F>
Read<std::vector<T>> list_of(const J& v, F read) {
  if (!v.is_array()) return std::unexpected(mismatch("a sequence", v));
  std::vector<T> out;
  out.reserve(v.size());
  for (const J& element : v) {
    auto item = read(element);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// For objects whose names are data. The entries come out sorted by name, whatever their order in
// the document, and one bad value refuses the whole map.
template <class T, class F>
Read<std::map<std::string, T>> map_of(const J& v, F read) {
  if (!v.is_object()) return std::unexpected(mismatch("a map", v));
  std::map<std::string, T> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto item = read(it.value());
    if (!item) return std::unexpected(item.error());
    out.emplace(it.key(), std::move(*item));
  }
  return out;
}

// Chains member reads: each `take` stops at the first error.
#define TAKE(target, expression)              \
  do {                                        \
    auto taken_ = (expression);               \
    if (!taken_) return std::unexpected(std::move(taken_.error())); \
    target = std::move(*taken_);              \
  } while (false)

// An empty object is accepted and gives an empty url, no digest and size 0. Code that needs an
// address or a digest has to test for it.
Read<FileRef> read_file_ref(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct FileRef", v));
  FileRef r;
  TAKE(r.url, defaulted_member<std::string>(v, "url", as_text));
  TAKE(r.sha1, optional_member<std::string>(v, "sha1", as_text));
  TAKE(r.size, defaulted_member<std::uint64_t>(v, "size", as_size));
  return r;
}

// Either bound may be missing, and both stay plain text: nothing is compared here.
Read<VersionRange> read_version_range(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct VersionRange", v));
  VersionRange r;
  TAKE(r.min, optional_member<std::string>(v, "min", as_text));
  TAKE(r.max, optional_member<std::string>(v, "max", as_text));
  return r;
}

// A part that is absent stays none, which keeps "not stated" apart from an empty text.
Read<OsRule> read_os_rule(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct OsRule", v));
  OsRule r;
  TAKE(r.name, optional_member<std::string>(v, "name", as_text));
  TAKE(r.arch, optional_member<std::string>(v, "arch", as_text));
  TAKE(r.versionRange, optional_member<VersionRange>(v, "versionRange", read_version_range));
  return r;
}

// The action is required but may be any text here; its meaning is left to the code that evaluates
// rules. An absent `features` stays none, distinct from an empty map.
Read<Rule> read_rule(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct Rule", v));
  Rule r;
  TAKE(r.action, required_member<std::string>(v, "action", as_text));
  TAKE(r.os, optional_member<OsRule>(v, "os", read_os_rule));
  // The extra parentheses keep the comma in the map's type from splitting the macro's arguments.
  TAKE(r.features, (optional_member<std::map<std::string, bool>>(v, "features", [](const J& m) { return map_of<bool>(m, as_flag); })));
  return r;
}

Read<std::vector<Rule>> read_rules(const J& v) { return list_of<Rule>(v, read_rule); }

// An argument is either plain text or an object with rules and a value. The value may be one text
// or a list of them, and `single` records which, since ["a"] and "a" both give one entry in
// `values`. Every failure gives the same fixed message, as the text matches neither form.
Read<Argument> read_argument(const J& v) {
  if (v.is_string()) return Argument(v.get<std::string>());
  if (!v.is_object()) return std::unexpected(std::string(kArgumentMismatch));
  Conditional c;
  // Absent rules give an empty list, but a null or malformed one is refused. The detailed error is
  // dropped for the fixed message.
  auto rules = defaulted_member<std::vector<Rule>>(v, "rules", read_rules);
  if (!rules) return std::unexpected(std::string(kArgumentMismatch));
  c.rules = std::move(*rules);
  auto value = v.find("value");
  if (value == v.end()) return std::unexpected(std::string(kArgumentMismatch));
  if (value->is_string()) {
    c.values.push_back(value->get<std::string>());
    c.single = true;
  } else if (value->is_array()) {
    for (const J& text : *value) {
      if (!text.is_string()) return std::unexpected(std::string(kArgumentMismatch));
      c.values.push_back(text.get<std::string>());
    }
    c.single = false;
  } else {
    return std::unexpected(std::string(kArgumentMismatch));
  }
  return Argument(std::move(c));
}

Read<std::vector<Argument>> read_argument_list(const J& v) { return list_of<Argument>(v, read_argument); }

// Each list may be absent and is then empty, so a document that has only "game" is accepted. A
// null list is refused.
Read<Arguments> read_arguments(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct Arguments", v));
  Arguments a;
  TAKE(a.game, defaulted_member<std::vector<Argument>>(v, "game", read_argument_list));
  TAKE(a.jvm, defaulted_member<std::vector<Argument>>(v, "jvm", read_argument_list));
  TAKE(a.default_user_jvm, defaulted_member<std::vector<Argument>>(v, "default-user-jvm", read_argument_list));
  return a;
}

// Stricter than read_file_ref: the path and url must be present, while an absent size still
// becomes 0.
Read<LibraryArtifact> read_artifact(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct LibraryArtifact", v));
  LibraryArtifact a;
  TAKE(a.path, required_member<std::string>(v, "path", as_text));
  TAKE(a.url, required_member<std::string>(v, "url", as_text));
  TAKE(a.sha1, optional_member<std::string>(v, "sha1", as_text));
  TAKE(a.size, defaulted_member<std::uint64_t>(v, "size", as_size));
  return a;
}

// Unwraps the object to the one member used, so callers see the artifact or none.
Read<std::optional<LibraryArtifact>> read_library_downloads(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct LibraryDownloads", v));
  return optional_member<LibraryArtifact>(v, "artifact", read_artifact);
}

// Only the name is required. A library may describe its file under "downloads" or carry url, sha1
// and size beside its name, and both sets are kept for the code that builds the lists.
Read<Library> read_library(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct Library", v));
  Library l;
  TAKE(l.name, required_member<std::string>(v, "name", as_text));
  // Two levels of none: the outer one means "downloads" is absent or null, the inner one that it
  // has no artifact. Both end as an empty l.artifact.
  std::optional<std::optional<LibraryArtifact>> downloads;
  TAKE(downloads, optional_member<std::optional<LibraryArtifact>>(v, "downloads", read_library_downloads));
  if (downloads) l.artifact = std::move(*downloads);
  TAKE(l.url, optional_member<std::string>(v, "url", as_text));
  TAKE(l.rules, optional_member<std::vector<Rule>>(v, "rules", read_rules));
  TAKE(l.sha1, optional_member<std::string>(v, "sha1", as_text));
  TAKE(l.size, optional_member<std::uint64_t>(v, "size", as_size));
  return l;
}

Read<AssetIndexRef> read_asset_index_ref(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct AssetIndexRef", v));
  AssetIndexRef r;
  TAKE(r.id, required_member<std::string>(v, "id", as_text));
  TAKE(r.url, required_member<std::string>(v, "url", as_text));
  return r;
}

Read<std::optional<FileRef>> read_downloads(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct Downloads", v));
  return optional_member<FileRef>(v, "client", read_file_ref);
}

// Reduces the object to its component name, which is required once "javaVersion" is present.
Read<std::string> read_java_version(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct JavaVersion", v));
  return required_member<std::string>(v, "component", as_text);
}

Read<LoggingFile> read_logging_file(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct LoggingFile", v));
  LoggingFile f;
  TAKE(f.id, required_member<std::string>(v, "id", as_text));
  // Reads the same object again: url, sha1 and size sit beside the id, not in a nested object.
  TAKE(f.file, read_file_ref(v));
  return f;
}

// The argument and its file go together: a client entry that lacks either one is refused.
Read<LoggingClient> read_logging_client(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct LoggingClient", v));
  LoggingClient c;
  TAKE(c.argument, required_member<std::string>(v, "argument", as_text));
  TAKE(c.file, required_member<LoggingFile>(v, "file", read_logging_file));
  return c;
}

Read<std::optional<LoggingClient>> read_logging(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct Logging", v));
  return optional_member<LoggingClient>(v, "client", read_logging_client);
}

// Both members are required, so an asset without a size is an error and not a size of 0.
Read<AssetObject> read_asset_object(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct AssetObject", v));
  AssetObject o;
  TAKE(o.hash, required_member<std::string>(v, "hash", as_text));
  TAKE(o.size, required_member<std::uint64_t>(v, "size", as_size));
  return o;
}

// The manifest must be present, though read_file_ref lets its url be empty.
Read<RuntimeEntry> read_runtime_entry(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct RuntimeEntry", v));
  RuntimeEntry e;
  TAKE(e.manifest, required_member<FileRef>(v, "manifest", read_file_ref));
  return e;
}

Read<std::optional<FileRef>> read_runtime_downloads(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct RuntimeDownloads", v));
  return optional_member<FileRef>(v, "raw", read_file_ref);
}

// Only the type is required, and nothing checks that the other members suit it. An entry with no
// "downloads", or none with a "raw" form, leaves `raw` empty.
Read<RuntimeFile> read_runtime_file(const J& v) {
  if (!v.is_object()) return std::unexpected(mismatch("struct RuntimeFile", v));
  RuntimeFile f;
  TAKE(f.type, required_member<std::string>(v, "type", as_text));
  TAKE(f.executable, defaulted_member<bool>(v, "executable", as_flag));
  std::optional<std::optional<FileRef>> downloads;
  TAKE(downloads, optional_member<std::optional<FileRef>>(v, "downloads", read_runtime_downloads));
  if (downloads) f.raw = std::move(*downloads);
  TAKE(f.target, optional_member<std::string>(v, "target", as_text));
  return f;
}

// Maps keep the later of two equal names; every other object is a record.
bool is_features(const JsonPath& path) {
  // Looks only at the end of the path, so it matches wherever rules occur: both
  // libraries/[]/rules/[]/features and arguments/game/[]/rules/[]/features pass. The length test
  // comes first because the indexes count back from n.
  auto n = path.size();
  return n >= 3 && path[n - 1] == "features" && path[n - 2] == "[]" && path[n - 3] == "rules";
}

// Shared by the public decoders: a parse error returns before `read` runs, so readers see only
// well-formed documents.
template <class T, class F>
Read<T> decode(std::string_view text, bool (*is_map)(const JsonPath&), F read) {
  auto document = parse_json_strict_unordered(text, {.is_map = is_map});
  if (!document) return std::unexpected(document.error());
  return read(*document);
}

}  // namespace

// Keeps just the id and url of each version, in the document's order. An entry without either
// refuses the whole list.
std::expected<VersionManifest, std::string> decode_version_manifest(std::string_view text) {
  return decode<VersionManifest>(text, is_features, [](const J& v) -> Read<VersionManifest> {
    if (!v.is_object()) return std::unexpected(mismatch("struct VersionManifest", v));
    VersionManifest m;
    TAKE(m.versions, (required_member<std::vector<VersionManifestEntry>>(v, "versions", [](const J& list) {
           return list_of<VersionManifestEntry>(list, [](const J& e) -> Read<VersionManifestEntry> {
             if (!e.is_object()) return std::unexpected(mismatch("struct VersionManifestEntry", e));
             VersionManifestEntry entry;
             TAKE(entry.id, required_member<std::string>(e, "id", as_text));
             TAKE(entry.url, required_member<std::string>(e, "url", as_text));
             return entry;
           });
         })));
    return m;
  });
}

// Reads both the Minecraft document and the Fabric profile, so no member is required: {} decodes
// to an empty record. The install tests the optional parts it needs, such as assetIndex, after
// decoding.
std::expected<VersionJson, std::string> decode_version_json(std::string_view text) {
  return decode<VersionJson>(text, is_features, [](const J& v) -> Read<VersionJson> {
    if (!v.is_object()) return std::unexpected(mismatch("struct VersionJson", v));
    VersionJson r;
    TAKE(r.id, defaulted_member<std::string>(v, "id", as_text));
    TAKE(r.mainClass, defaulted_member<std::string>(v, "mainClass", as_text));
    TAKE(r.type, defaulted_member<std::string>(v, "type", as_text));
    TAKE(r.arguments, defaulted_member<Arguments>(v, "arguments", read_arguments));
    TAKE(r.libraries, defaulted_member<std::vector<Library>>(v, "libraries", [](const J& list) { return list_of<Library>(list, read_library); }));
    TAKE(r.assetIndex, optional_member<AssetIndexRef>(v, "assetIndex", read_asset_index_ref));
    // Unlike a library's "downloads", a null here is refused; absent, or present without "client",
    // gives none.
    TAKE(r.client, defaulted_member<std::optional<FileRef>>(v, "downloads", read_downloads));
    TAKE(r.javaComponent, optional_member<std::string>(v, "javaVersion", read_java_version));
    // The same two levels of none as for a library's downloads.
    std::optional<std::optional<LoggingClient>> logging;
    TAKE(logging, optional_member<std::optional<LoggingClient>>(v, "logging", read_logging));
    if (logging) r.logging = std::move(*logging);
    return r;
  });
}

std::expected<AssetIndex, std::string> decode_asset_index(std::string_view text) {
  // Only the object directly under "objects" is a map, because its names are asset names; the root
  // and each asset are records.
  auto is_map = [](const JsonPath& path) { return path.size() == 1 && path[0] == "objects"; };
  return decode<AssetIndex>(text, is_map, [](const J& v) -> Read<AssetIndex> {
    if (!v.is_object()) return std::unexpected(mismatch("struct AssetIndex", v));
    AssetIndex index;
    TAKE(index.objects, (required_member<std::map<std::string, AssetObject>>(
                            v, "objects", [](const J& m) { return map_of<AssetObject>(m, read_asset_object); })));
    return index;
  });
}

// The document is two nested maps, platform then component, and each component holds a list of
// entries. A component with an empty list is kept, so select_runtime has to test for that.
std::expected<RuntimeCatalogue, std::string> decode_runtime_catalogue(std::string_view text) {
  // Path length 0 is the root and 1 is a platform's object; the entries inside the lists lie
  // deeper and are records.
  auto is_map = [](const JsonPath& path) { return path.size() <= 1; };
  return decode<RuntimeCatalogue>(text, is_map, [](const J& v) {
    return map_of<std::map<std::string, std::vector<RuntimeEntry>>>(v, [](const J& platform) {
      return map_of<std::vector<RuntimeEntry>>(platform, [](const J& list) {
        return list_of<RuntimeEntry>(list, read_runtime_entry);
      });
    });
  });
}

std::expected<RuntimeManifest, std::string> decode_runtime_manifest(std::string_view text) {
  // Names under "files" are the runtime's paths, so that object alone is a map. They are not
  // checked as paths here.
  auto is_map = [](const JsonPath& path) { return path.size() == 1 && path[0] == "files"; };
  return decode<RuntimeManifest>(text, is_map, [](const J& v) -> Read<RuntimeManifest> {
    if (!v.is_object()) return std::unexpected(mismatch("struct RuntimeManifest", v));
    RuntimeManifest m;
    TAKE(m.files, (required_member<std::map<std::string, RuntimeFile>>(
                      v, "files", [](const J& files) { return map_of<RuntimeFile>(files, read_runtime_file); })));
    return m;
  });
}

}  // namespace orvelle
