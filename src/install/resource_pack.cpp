#include "install/resource_pack.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/command_error.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"
#include "install/options_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kPackItem = "\"file/orvelle.zip\"";
constexpr std::string_view kPacksKey = "resourcePacks:";
// Far above any real pack; only a hostile or broken server reaches it.
constexpr std::uint64_t kMaxPackBytes = std::uint64_t{2} << 30;

std::string status_text(long status) {
  return "HTTP " + std::to_string(status) + " " + std::string(reason_phrase(status));
}

std::expected<std::string, std::string> get(HttpClient& client, const std::string& url,
                                            std::optional<std::string> bearer = std::nullopt) {
  HttpRequest request{.url = url};
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  auto answer = client.send(request);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 400 && answer->status <= 599) return std::unexpected(status_text(answer->status));
  return std::move(answer->body);
}

// Streams the archive into a temporary sibling of `target`, then renames it over: the pack
// is never held in memory, and an interrupted download never leaves a torn archive in place.
std::optional<std::string> download_archive(HttpClient& client, const std::string& url,
                                            const std::filesystem::path& target) {
  auto partial = create_temporary_sibling(target);
  if (!partial) return io_error_text(partial.error());
  std::optional<std::string> failure;
  std::uint64_t written = 0;
  auto answer = client.send_streamed(HttpRequest{.url = url}, [&](std::string_view chunk) {
    long status = client.answer_status();
    if (status >= 400 && status <= 599) return false;  // the body of a refusal is not the pack
    written += chunk.size();
    if (written > kMaxPackBytes) {
      failure = "archive plus grande que " + std::to_string(kMaxPackBytes) + " octets";
      return false;
    }
    if (auto error = write_all(partial->fd, chunk)) failure = io_error_text(error);
    return !failure;
  });
  long status = client.answer_status();
  if (status >= 400 && status <= 599) failure = status_text(status);
  else if (!failure && !answer) failure = answer.error();
  // A failed download only needs its partial file removed; its own text is the one to give.
  auto ended = finish_temporary_file(partial->fd, partial->path, target,
                                     failure ? std::make_error_code(std::errc::io_error) : std::error_code{});
  if (failure) return failure;
  if (ended) return io_error_text(ended);
  return std::nullopt;
}

bool is_a_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The pack's base address, or none when the API has no pack to offer.
std::optional<std::string> pack_base(const std::string& api_base, const std::string& token) {
  auto client = build_http_client();
  auto body = get(client, api_base + "/resourcepack", token);
  if (!body) return std::nullopt;
  auto json = parse_json_strict(*body);
  if (!json || !json->is_object()) return std::nullopt;
  auto url = optional<std::string>(*json, "url");
  if (!url || !*url) return std::nullopt;
  std::string base = **url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Brings the local copy up to date; the error text when it could not.
std::optional<std::string> synchronise(const std::filesystem::path& game, const std::string& base) {
  auto client = build_http_client();
  auto description = get(client, base + "/resourcepacks/orvelle.json");
  if (!description) return description.error();
  auto json = parse_json_strict(*description);
  if (!json) return json.error();
  if (!json->is_object()) return json_detail::type_mismatch("struct Metadata", *json);
  auto hash = required<std::string>(*json, "hash");
  if (!hash) return hash.error();
  if (auto size = required<std::uint64_t>(*json, "size"); !size) return size.error();

  auto marker = read_whole_file(resource_pack_marker_path(game));
  if (marker && *marker == *hash && is_a_regular_file(resource_pack_path(game))) return std::nullopt;

  std::error_code ec;
  std::filesystem::create_directories(resource_pack_path(game).parent_path(), ec);
  if (ec) return io_error_text(ec);
  if (auto error = download_archive(client, base + "/resourcepacks/orvelle.zip", resource_pack_path(game))) return error;
  // The marker is the launcher's own: a link planted at its name is replaced, never written through.
  if (auto error = replace_own_file(resource_pack_marker_path(game), *hash)) return io_error_text(error);
  return std::nullopt;
}

std::optional<std::string> activate(const std::filesystem::path& game) {
  auto options_path = game / "instance" / "options.txt";
  std::string current;
  if (auto text = read_file_prefix(options_path, kMaxOptionsFileBytes + 1)) {
    if (text->size() > kMaxOptionsFileBytes || !is_valid_utf8(*text)) return std::string("options.txt illisible");
    current = std::move(*text);
  } else if (text.error() != std::errc::no_such_file_or_directory) {
    return std::string("options.txt illisible");
  }
  std::string updated = enable_resource_pack_in_options(current);
  if (updated == current) return std::nullopt;
  if (auto error = replace_player_file(options_path, updated)) return io_error_text(error);
  return std::nullopt;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? end : end - start);
    // Every trailing CR at once, on the last line too: one pass must give a file that the
    // next pass leaves as it is.
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Where the entry that starts at `start` is cut from the next: at the first comma, unless the
// entry is a quoted name (white space and "[" aside it opens with a double quote, and its
// closing one, the next not behind a backslash, is followed by nothing but white space before
// a comma or the list's end), whose commas belong to the name. The game writes the list as
// JSON, so "file/Stay True, Fixed.zip" is one file.
std::size_t entry_end(std::string_view list, std::size_t start) {
  std::size_t open = start;
  while (true) {
    open = list.size() - trim_unicode_start(list.substr(open)).size();
    if (open == list.size() || list[open] != '[') break;
    ++open;
  }
  std::size_t from = start;
  if (open < list.size() && list[open] == '"') {
    std::size_t close = open + 1;
    while (close < list.size() && list[close] != '"') close += list[close] == '\\' ? 2 : 1;
    if (close < list.size()) {
      std::size_t after = list.size() - trim_unicode_start(list.substr(close + 1)).size();
      if (after == list.size() || list[after] == ',') from = close + 1;
    }
  }
  return std::min(list.find(',', from), list.size());
}

// The entries between the list's brackets, which are only those at its two ends, white space
// around them aside (a name may hold brackets beside a comma): cut between entries, trimmed,
// the empty ones dropped.
std::vector<std::string_view> list_entries(std::string_view list) {
  list = trim_unicode(list);
  while (list.starts_with('[')) list.remove_prefix(1);
  while (list.ends_with(']')) list.remove_suffix(1);
  std::vector<std::string_view> entries;
  for (std::size_t start = 0;;) {
    std::size_t end = entry_end(list, start);
    auto entry = trim_unicode(list.substr(start, end - start));
    if (!entry.empty()) entries.push_back(entry);
    if (end == list.size()) break;
    start = end + 1;
  }
  return entries;
}

std::string rebuilt_packs_line(std::string_view rest) {
  auto entries = list_entries(rest);
  // A bracket still showing at an end of the list (behind spaces, or behind an entry that
  // came out empty) would be taken by the next rewrite: take it now, so one rewrite is final.
  // A "]" ending the last entry is no end of the list once the item is added after it. Each
  // round is what reading the list again would do: the brackets go from its first and last
  // entries, which are trimmed again and dropped when empty; the ones between stay as they are.
  std::size_t first = 0, last = entries.size();  // the entries left: [first, last)
  auto items = static_cast<std::size_t>(std::ranges::count(entries, kPackItem));
  auto reshape = [&](std::size_t at, bool front, bool back) {
    auto entry = entries[at];
    items -= entry == kPackItem;
    while (front && entry.starts_with('[')) entry.remove_prefix(1);
    while (back && entry.ends_with(']')) entry.remove_suffix(1);
    if (front) entry = trim_unicode_start(entry);
    if (back) entry = trim_unicode_end(entry);
    entries[at] = entry;
    items += entries[at] == kPackItem;
  };
  while (first < last && (entries[first].starts_with('[') || (items > 0 && entries[last - 1].ends_with(']')))) {
    if (last - first == 1) {
      reshape(first, true, true);
    } else {
      if (entries[first].starts_with('[')) reshape(first, true, false);
      if (entries[last - 1].ends_with(']')) reshape(last - 1, false, true);
      if (entries[last - 1].empty()) --last;
    }
    if (entries[first].empty()) ++first;
  }
  std::string line = std::string(kPacksKey) + "[";
  for (std::size_t at = first; at < last; ++at) line.append(at == first ? "" : ",").append(entries[at]);
  if (items == 0) line.append(first == last ? "" : ",").append(kPackItem);
  return line + "]";
}

}  // namespace

std::filesystem::path resource_pack_path(const std::filesystem::path& game) {
  return game / "instance" / "resourcepacks" / "orvelle.zip";
}

std::filesystem::path resource_pack_marker_path(const std::filesystem::path& game) {
  return game / "instance" / "resourcepacks" / ".orvelle.sha1";
}

std::string enable_resource_pack_in_options(std::string_view options) {
  auto lines = split_lines(options);
  auto found = std::ranges::find_if(lines, [](const std::string& line) { return line.starts_with(kPacksKey); });
  if (found == lines.end()) lines.push_back(std::string(kPacksKey) + "[" + std::string(kPackItem) + "]");
  else *found = rebuilt_packs_line(std::string_view(*found).substr(kPacksKey.size()));
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

void resource_pack_step(const std::filesystem::path& game, const std::string& api_base, const std::string& access_token) {
  auto base = pack_base(api_base, access_token);
  if (!base) return;
  if (auto error = synchronise(game, *base))
    write_stderr_line("[resourcepack] pack non synchronisé (" + *error + "), copie locale conservée si elle existe");
  if (!is_a_regular_file(resource_pack_path(game))) return;
  if (auto error = activate(game)) write_stderr_line("[resourcepack] activation dans options.txt échouée : " + *error);
}

}  // namespace orvelle
